#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

// A private X display (Xvfb) with a real window manager (openbox) on it, for
// what the offscreen platform cannot show: window decorations, the frame
// extents a window manager reports, its placement rules. The display number
// is picked by the server itself, so parallel tests never clash; both
// programs end with the session, and with the test process if it dies.
//
// A test program runs inside one when built with `qvio_test(... DESKTOP WxH)`:
// its main() starts the session before the QApplication (which then talks to
// the display through xcb) and stops it after. Programs the test starts
// inherit DISPLAY and show their windows there too.
class DesktopSession {
public:
    explicit DesktopSession(QSize screen = {1440, 900});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the server and the window manager and waits until the window
    // manager has taken the screen. False with `error` set when either fails.
    bool start(QString* error);
    void stop();

    QString display() const { return display_; } // ":N"
    QSize screenSize() const { return screen_; }

    // The session the running test program lives in, or null.
    static DesktopSession* current();
    static void setCurrent(DesktopSession* session);

    // What the window manager says about a top-level window (the id Qt's
    // winId() gives, or one of clientWindows()). Frame extents are
    // _NET_FRAME_EXTENTS as left, top, right, bottom; nothing until the window
    // manager has framed the window.
    std::optional<QMargins> frameExtents(uint32_t window) const;
    // The window's own area (without the frame) in root coordinates.
    std::optional<QRect> clientGeometry(uint32_t window) const;
    // The whole decorated window in root coordinates.
    std::optional<QRect> frameGeometry(uint32_t window) const;
    // The part of the screen windows may use (_NET_WORKAREA of desktop 0).
    QRect workArea() const;
    // Managed top-level windows (_NET_CLIENT_LIST) and their titles.
    std::vector<uint32_t> clientWindows() const;
    QString windowTitle(uint32_t window) const;
    // Whether the window is iconified (WM_STATE is IconicState).
    bool isIconic(uint32_t window) const;
    // Asks the window manager to close the window, as its close button does
    // (_NET_CLOSE_WINDOW: the program gets WM_DELETE_WINDOW).
    void requestClose(uint32_t window) const;
    // The whole screen as it shows now, decorations and all.
    QImage grabScreen() const;

private:
    uint32_t atom(const char* name) const;
    std::optional<std::vector<uint32_t>> cardinals(uint32_t window, const char* property) const;
    bool windowManagerReady() const;

    QSize screen_;
    QTemporaryDir dir_;
    QString display_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
};
