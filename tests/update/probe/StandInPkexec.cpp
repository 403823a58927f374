// A stand-in for pkexec and the user's authentication agent, installed
// set-user-ID root in a test's private mount namespace: it finds the polkit
// action whose exec.path is the program asked for, shows its message (writes
// it down), lets a script of the test run as the calling user while the
// "prompt" is up, and then answers as pkexec does: runs the program as root
// in a clean environment, or exits 126 (the dialog was dismissed) or 127 (not
// authorised, or no agent). Everything it reads and writes is in
// /run/qvio-agent:
//   answer        "allow", "dismiss", "deny" or "no-agent"
//   while-prompt  optional: run by /bin/sh as the calling user, with the
//                 program and its arguments as arguments
//   args, prompt  written: the command line, the message shown
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string agent = "/run/qvio-agent/";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The <message> of the action that names `program` as its exec.path, or
// nothing when no action does.
bool actionFor(const std::string& program, std::string* message) {
    const std::string folder = "/usr/share/polkit-1/actions/";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".policy") != 0)
            continue;
        const std::string policy = readFile(folder + name);
        const std::string path =
            "<annotate key=\"org.freedesktop.policykit.exec.path\">" + program + "</annotate>";
        const size_t open = policy.find("<message>");
        const size_t close = policy.find("</message>");
        if (policy.find(path) == std::string::npos || open == std::string::npos || close == std::string::npos)
            continue;
        *message = policy.substr(open + 9, close - open - 9);
        found = true;
    }
    ::closedir(dir);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '/') {
        std::fputs("pkexec: the program must be given by its absolute path\n", stderr);
        return 127;
    }
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    {
        std::ofstream args(agent + "args", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            args << argv[i] << '\0';
    }
    std::string message;
    if (!actionFor(argv[1], &message)) {
        std::fputs("pkexec: no action names this program; not authorized\n", stderr);
        return 127;
    }
    std::ofstream(agent + "prompt") << message;

    struct stat st {};
    if (::stat((agent + "while-prompt").c_str(), &st) == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                ::setresuid(user, user, user) != 0)
                ::_exit(127);
            std::vector<char*> shArgs{const_cast<char*>("sh"),
                                      const_cast<char*>("/run/qvio-agent/while-prompt")};
            for (int i = 1; i < argc; ++i)
                shArgs.push_back(argv[i]);
            shArgs.push_back(nullptr);
            ::execv("/bin/sh", shArgs.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    const std::string answer = readFile(agent + "answer");
    if (answer.rfind("dismiss", 0) == 0)
        return 126;
    if (answer.rfind("no-agent", 0) == 0) {
        std::fputs("Error executing command as another user: No authentication agent found.\n", stderr);
        return 127;
    }
    if (answer.rfind("allow", 0) != 0) {
        std::fputs("Error executing command as another user: Not authorized\n", stderr);
        return 127;
    }
    // As pkexec runs it: root through and through, a fixed environment.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0)
        return 127;
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("USER", "root", 1);
    ::setenv("LOGNAME", "root", 1);
    ::setenv("HOME", "/root", 1);
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("PKEXEC_UID", std::to_string(user).c_str(), 1);
    if (::chdir("/") != 0)
        return 127;
    ::execv(argv[1], argv + 1);
    std::perror("pkexec");
    return 127;
}
