#include "support/DesktopSession.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

// Each test program's own environment (QVIO_BIN, XDG_RUNTIME_DIR, ...), made by
// qvio_test in tests/CMakeLists.txt; null-terminated "NAME=value" entries.
extern const char* const qvioTestEnvironment[];

namespace {

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            return true;
    return false;
}

// QVIO_TEST_DESKTOP=WxH: the program runs on a private X display of that size
// with a window manager.
std::unique_ptr<DesktopSession> startDesktop(const QByteArray& size) {
    const QList<QByteArray> wh = size.split('x');
    const QSize screen = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize(1440, 900);
    auto session = std::make_unique<DesktopSession>(screen);
    QString error;
    if (!session->start(&error)) {
        std::fprintf(stderr, "cannot start the test desktop: %s\n", qPrintable(error));
        return nullptr;
    }
    qputenv("DISPLAY", session->display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    DesktopSession::setCurrent(session.get());
    return session;
}

} // namespace

// Every test binary gets a QApplication (offscreen in ctest), so tests can use
// the event loop, timers, models and widgets alike.
int main(int argc, char** argv) {
    const bool listing = listingOnly(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (const char* const* e = qvioTestEnvironment; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq)
            continue;
        const QByteArray name(*e, eq - *e);
        // What the caller set wins, so one can run a test against another build.
        if (!qEnvironmentVariableIsSet(name.constData()))
            qputenv(name.constData(), QByteArray(eq + 1));
    }
    std::unique_ptr<DesktopSession> desktop;
    if (const QByteArray size = qgetenv("QVIO_TEST_DESKTOP"); !size.isEmpty() && !listing) {
        desktop = startDesktop(size);
        if (!desktop)
            return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    // The display goes only after the application has let go of it.
    DesktopSession::setCurrent(nullptr);
    desktop.reset();
    return status;
}
