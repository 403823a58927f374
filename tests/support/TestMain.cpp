#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

// Each test program's own environment (QVIO_BIN, XDG_RUNTIME_DIR, ...), made by
// qvio_test in tests/CMakeLists.txt; null-terminated "NAME=value" entries.
extern const char* const qvioTestEnvironment[];

// Every test binary gets a QApplication (offscreen in ctest), so tests can use
// the event loop, timers, models and widgets alike.
int main(int argc, char** argv) {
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
