// The JACK tests run in a mount namespace of their own with a fresh tmpfs on
// /dev/shm: jackd2 keeps the port metadata of every server of a Unix user in
// one database there (/dev/shm/jack_db-<uid>), which a clean stop of any
// server wipes and a killed server leaves behind. A private /dev/shm keeps
// one test's servers, labels and crashes from reaching another test or
// another checkout's test run on the same machine. jackd, the program and
// every other process the tests start inherit it.
//
// Done before main(), while the process has one thread: as root a new mount
// namespace is enough; otherwise a user namespace that maps the user to itself
// gives the right to mount there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool enterNamespace() {
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// jackd2's dummy driver needs about 512 MB of it (64 MB ended in a bus error).
const bool privateShm = [] {
    if (enterNamespace() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=512m,mode=1777") == 0)
        return true;
    std::fprintf(stderr, "JACK tests: no private /dev/shm (%s); using the shared one\n",
                 std::strerror(errno));
    return false;
}();

} // namespace
