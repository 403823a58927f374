/*
 * Runs a private X server and window manager for tests, and inspects the windows there over its
 * own xcb connection. start() spawns Xvfb, reads the display number from a pipe, connects, then
 * spawns openbox and polls until its properties appear; a failing step goes through stop(). Most
 * queries read window properties through cardinals() and need the connection and root_ that
 * start() sets. stop() disconnects first and ends the server last, so that the window manager does
 * not lose its display before it is told to quit.
 */
#include "support/DesktopSession.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

// Not owned, and not touched by start() or stop(): it holds whatever setCurrent was last given.
DesktopSession* currentSession = nullptr;

struct Child {
    // Looked up by spawn, which also passes the path found as argument 0, so `arguments` starts
    // with the first real one.
    QByteArray program;
    QList<QByteArray> arguments;
    // An entry here replaces an inherited variable of the same name.
    QList<QByteArray> environment; // "NAME=value", added to ours
    QByteArray log;                // stdout and stderr go here
    int passFd = -1;               // handed to the child as descriptor 3
};

// fork + exec rather than QProcess: the child must get one of our pipes as a
// numbered descriptor, and must die with this process even when a test aborts.
// Everything the child needs is made before the fork: a test program has
// threads by then, and the child may only make async-signal-safe calls.
pid_t spawn(const Child& c) {
    // execve does not search PATH, so the full path is needed. If nothing is found the path is
    // empty, execve fails and the child exits with 127.
    const QByteArray path = QStandardPaths::findExecutable(QString::fromLocal8Bit(c.program)).toLocal8Bit();
    std::vector<QByteArray> args{path};
    args.insert(args.end(), c.arguments.cbegin(), c.arguments.cend());
    std::vector<char*> argv;
    // The pointers lead into the byte arrays in `args`, which must therefore be complete by now
    // and stay unchanged until the exec.
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environment;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its "=", so that DISPLAY= cannot match a longer name that merely begins
        // with DISPLAY.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        const bool replaced = std::any_of(c.environment.cbegin(), c.environment.cend(),
                                          [&](const QByteArray& mine) { return mine.startsWith(name); });
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), c.environment.cbegin(), c.environment.cend());
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call. If it died between
    // fork and prctl, the parent id has already changed and the child leaves by itself.
    if (::getppid() != parent)
        ::_exit(127);
    const int log = ::open(c.log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    if (log < 0 || null < 0)
        ::_exit(127);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // The log or /dev/null may itself have been opened as descriptor 3, so passFd moves there only
    // after both have been copied to 0, 1 and 2.
    if (c.passFd == 3)
        ::fcntl(3, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
    else if (c.passFd >= 0 && ::dup2(c.passFd, 3) < 0)
        ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Ends a child politely (the X server removes its socket and lock file on
// SIGTERM), then firmly.
void end(pid_t& pid) {
    // Nothing was started, or it has already ended. The test matters because kill with -1 would
    // signal every process we may signal, and with 0 our own group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // waitpid also reaps the child, after which its id may be reused; setting pid to -1 keeps
        // a later call from signalling a stranger.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Reaps the child when it has ended, so after true the id must no longer be signalled or waited
// for.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// At most the last 2000 bytes, for use in an error message; empty when the log cannot be opened.
QString tail(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll().right(2000));
}

} // namespace

DesktopSession::DesktopSession(QSize screen) : screen_(screen) {}

DesktopSession::~DesktopSession() {
    // Also runs after an explicit stop() or a failed start(): stop() clears the connection and the
    // process ids it has dealt with, so a repeat finds nothing to do.
    stop();
}

DesktopSession* DesktopSession::current() {
    return currentSession;
}

void DesktopSession::setCurrent(DesktopSession* session) {
    currentSession = session;
}

bool DesktopSession::start(QString* error) {
    // Callers build `why`, with any log excerpt, before this runs, so the text does not depend on
    // what stop() ends.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    // Checked up front because spawn cannot report a missing program: its child would just exit
    // with 127.
    for (const char* program : {"Xvfb", "openbox"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return fail(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)")
                            .arg(QString::fromLatin1(program)));
    }
    if (!dir_.isValid())
        return fail(QStringLiteral("no temporary folder"));

    int pipeFds[2];
    // Close-on-exec keeps both ends out of the children, except for the copy spawn makes as
    // descriptor 3. Since our write end is closed after the spawn, read returns 0 if the server
    // dies, and the wait ends early.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const QString serverLog = dir_.filePath(QStringLiteral("Xvfb.log"));
    // With -displayfd the server picks a free display number itself and writes it to descriptor 3.
    // The depth of 24 is what grabScreen() expects.
    Child server{"Xvfb",
                 {"-displayfd", "3", "-screen", "0",
                  QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height()).toLatin1(),
                  "-nolisten", "tcp"},
                 {},
                 serverLog.toLocal8Bit(),
                 pipeFds[1]};
    server_ = spawn(server);
    ::close(pipeFds[1]);

    // The server writes its display number once it accepts clients.
    QByteArray number;
    // One allowance of 15 s for the whole start: the wait for the window manager below uses what
    // is left of it.
    const QDeadlineTimer deadline(15000);
    // The number may arrive in pieces. Only the line feed shows that it is complete, so the "1" of
    // "12" is not taken for the display; "12" and a line feed then become ":12".
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[16];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(pipeFds[0]);
    if (!number.endsWith('\n'))
        return fail(QStringLiteral("Xvfb did not start:\n") + tail(serverLog));
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even on failure, and that too must be given to xcb_disconnect,
    // which stop() does.
    if (xcb_connection_has_error(connection_))
        return fail(QStringLiteral("cannot connect to Xvfb at ") + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

    // The window manager keeps its settings and cache in the session's folder,
    // so a user's own configuration never changes what the tests see.
    const QString wmLog = dir_.filePath(QStringLiteral("openbox.log"));
    Child wm{"openbox",
             {"--sm-disable"},
             {"DISPLAY=" + display_.toLatin1(),
              "XDG_CONFIG_HOME=" + dir_.filePath(QStringLiteral("config")).toLocal8Bit(),
              "XDG_CACHE_HOME=" + dir_.filePath(QStringLiteral("cache")).toLocal8Bit()},
             wmLog.toLocal8Bit()};
    windowManager_ = spawn(wm);
    // Openbox gives no signal of its own here, so its properties are polled every 20 ms, stopping
    // early if it exits.
    while (!windowManagerReady()) {
        if (deadline.hasExpired() || exited(windowManager_)) {
            windowManager_ = -1;
            return fail(QStringLiteral("openbox did not take the screen:\n") + tail(wmLog));
        }
        QThread::msleep(20);
    }
    return true;
}

void DesktopSession::stop() {
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    end(windowManager_);
    end(server_);
}

// Creates the atom if the server does not know the name; 0 means the request failed. It uses
// connection_ unchecked, so callers test that first.
uint32_t DesktopSession::atom(const char* name) const {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

// No value covers a missing property, an empty one and one not made of 32-bit items, so a returned
// vector has at least one element. The limit of 1024 counts 32-bit units; longer lists are cut
// there.
std::optional<std::vector<uint32_t>> DesktopSession::cardinals(uint32_t window, const char* property) const {
    if (!connection_)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    std::optional<std::vector<uint32_t>> values;
    if (reply && reply->format == 32 && reply->value_len > 0) {
        // The data lies inside the reply, so it is copied before the reply is freed.
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.emplace(data, data + reply->value_len);
    }
    std::free(reply);
    return values;
}

// The work area is required too, because until it is published workArea() would return an empty
// rectangle.
bool DesktopSession::windowManagerReady() const {
    const auto check = cardinals(root_, "_NET_SUPPORTING_WM_CHECK");
    return check && !check->empty() && cardinals(root_, "_NET_WORKAREA");
}

// Left 1, right 2, top 20, bottom 5 becomes QMargins(1, 20, 2, 5), since QMargins takes left, top,
// right, bottom.
std::optional<QMargins> DesktopSession::frameExtents(uint32_t window) const {
    const auto v = cardinals(window, "_NET_FRAME_EXTENTS");
    if (!v || v->size() != 4)
        return std::nullopt;
    // The property's order is left, right, top, bottom.
    return QMargins(int((*v)[0]), int((*v)[2]), int((*v)[1]), int((*v)[3]));
}

std::optional<QRect> DesktopSession::clientGeometry(uint32_t window) const {
    if (!connection_)
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    // The geometry's own position is relative to the parent, which is the frame once a window
    // manager has reparented the window. Translating the window's origin to the root gives the
    // position on screen.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    std::optional<QRect> r;
    if (geometry && origin)
        r = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return r;
}

// A client at (101, 120) of 300x200 with margins left 1, top 20, right 1, bottom 1 gives a frame
// at (100, 100) of 302x221.
std::optional<QRect> DesktopSession::frameGeometry(uint32_t window) const {
    const std::optional<QRect> client = clientGeometry(window);
    const std::optional<QMargins> extents = frameExtents(window);
    if (!client || !extents)
        return std::nullopt;
    return client->marginsAdded(*extents);
}

// The property holds four numbers for each desktop, so two desktops give eight; the first
// desktop's are used.
QRect DesktopSession::workArea() const {
    const auto v = cardinals(root_, "_NET_WORKAREA");
    if (!v || v->size() < 4)
        return {};
    return QRect(int((*v)[0]), int((*v)[1]), int((*v)[2]), int((*v)[3]));
}

// An unreadable list and a screen without windows both come back empty.
std::vector<uint32_t> DesktopSession::clientWindows() const {
    return cardinals(root_, "_NET_CLIENT_LIST").value_or(std::vector<uint32_t>{});
}

QString DesktopSession::windowTitle(uint32_t window) const {
    if (!connection_)
        return {};
    // The limit is in 4-byte units, so up to 4096 bytes of title are read. The length is passed on
    // because the value has no terminating NUL.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QString title;
    if (reply && reply->format == 8)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

bool DesktopSession::isIconic(uint32_t window) const {
    const auto v = cardinals(window, "WM_STATE");
    return v && !v->empty() && (*v)[0] == 3; // IconicState
}

// Only asks: the message goes to the root window, where the window manager picks it up, and the
// window may still be open on return.
void DesktopSession::requestClose(uint32_t window) const {
    if (!connection_)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // from a pager or taskbar: the user's own request
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited that would push the request out, so it must be flushed or it could stay
    // in xcb's buffer.
    xcb_flush(connection_);
}

QImage DesktopSession::grabScreen() const {
    if (!connection_)
        return {};
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                          uint16_t(screen_.width()), uint16_t(screen_.height()), ~0u),
                            nullptr);
    // Stays null if the depth or size does not fit. The QImage made from the reply only borrows
    // its memory, hence the copy before the reply is freed.
    QImage image;
    // A 24-bit screen keeps its pixels in 32 bits, blue first: Qt's RGB32.
    if (reply && reply->depth == 24 &&
        xcb_get_image_data_length(reply) >= screen_.width() * screen_.height() * 4)
        image = QImage(xcb_get_image_data(reply), screen_.width(), screen_.height(), screen_.width() * 4,
                       QImage::Format_RGB32)
                    .copy();
    std::free(reply);
    return image;
}
