#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Every shared object a run of the program loaded, as the dynamic loader
// reports it: what the program links and what it opens later (modules, Qt's
// plugins) alike.
struct TracedRun {
    int exitCode = -1;
    QSet<QString> loaded; // file names, without their folders
};

// `runForMs`: for a program that runs until it is told to quit, how long it
// runs before it gets SIGTERM.
TracedRun runTracingLoads(TempHome& home, const QStringList& args,
                          const QMap<QString, QString>& extraEnv = {}, int runForMs = 0) {
    const QString trace = home.file(QStringLiteral("ld-trace"));
    QDir(trace).removeRecursively();
    QDir().mkpath(trace);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace + QStringLiteral("/ld"));
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    TracedRun run;
    if (runForMs > 0 && !p.waitForFinished(runForMs))
        p.terminate();
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "the program did not finish";
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    static const QRegularExpression file(QStringLiteral(R"(\sfile=(\S+)\s+\[)"));
    for (const QString& name : QDir(trace).entryList(QDir::Files)) {
        QFile f(QDir(trace).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(f.readAll());
        for (auto it = file.globalMatch(text); it.hasNext();)
            run.loaded << it.next().captured(1).section(QLatin1Char('/'), -1);
    }
    return run;
}

bool loads(const TracedRun& run, const char* prefix) {
    for (const QString& name : run.loaded)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// What only the window needs, and what only the updater and the JACK and PipeWire backends need.
constexpr const char* kGuiLibraries[] = {"libQt6Gui",     "libQt6Widgets", "libQt6DBus",   "libQt6XcbQpa",
                                         "libX11",        "libxcb",        "libxkbcommon", "libfontconfig",
                                         "libfreetype",   "libpng",        "libEGL",       "libGL",
                                         "libqoffscreen", "libqvio-window"};
constexpr const char* kModuleLibraries[] = {"libQt6Network", "libssl",          "libcrypto",
                                            "libarchive",    "libjack",         "libqvio-update",
                                            "libpipewire",   "libqvio-pipewire"};

class ProgramLibraries : public TempHomeTest {
protected:
    void SetUp() override {
        home.unsetEnv("QVIO_AUDIO");
        const QString devices = QStringLiteral(R"({ "devices": [
  { "name": "Studio Interface", "uid": "usb-studio", "transport": "usb ", "icon": "%1",
    "input": { "buffers": [2], "labels": ["Mic 1", "Mic 2"] }, "output": { "buffers": [2] } } ] })")
                                    .arg(QStringLiteral(QVIO_SOURCE_DIR "/resources/icons/USB.png"));
        home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), devices.toUtf8()));
    }
};

// The console modes run on Qt Core: no GUI library, no module.
TEST_F(ProgramLibraries, ConsoleModesLoadNoGuiLibrary) {
    const struct {
        const char* what;
        QStringList args;
        int exitCode;
    } cases[] = {
        {"version", {QStringLiteral("--version")}, 0},
        {"help", {QStringLiteral("--help")}, 0},
        {"self-test", {QStringLiteral("--selftest")}, 0},
        {"self-test with a rename",
         {QStringLiteral("--selftest"), QStringLiteral("--rename"), QStringLiteral("usb-studio"),
          QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("Kick")},
         0},
        {"an unknown option", {QStringLiteral("--bogus")}, 2},
        {"labels list", {QStringLiteral("labels"), QStringLiteral("list"), QStringLiteral("--json")}, 0},
        {"labels set",
         {QStringLiteral("labels"), QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"),
          QStringLiteral("2"), QStringLiteral("Snare")},
         0},
        {"labels export", {QStringLiteral("labels"), QStringLiteral("export"), QStringLiteral("--all")}, 0},
        {"labels help", {QStringLiteral("labels"), QStringLiteral("--help")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TracedRun run = runTracingLoads(home, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_TRUE(loads(run, "libQt6Core")) << "the trace was not read";
        for (const char* lib : kGuiLibraries)
            EXPECT_FALSE(loads(run, lib)) << lib;
        for (const char* lib : kModuleLibraries)
            EXPECT_FALSE(loads(run, lib)) << lib;
    }
}

// The agent keeps the labels without a window: Qt Core and the module of the
// backend it runs on, nothing else. No server of the names it is given runs:
// it waits for one until SIGTERM ends it.
TEST_F(ProgramLibraries, TheAgentLoadsNoGuiLibrary) {
#ifdef QVIO_WITH_JACK
    constexpr bool withJack = true;
#else
    constexpr bool withJack = false;
#endif
#ifdef QVIO_WITH_PIPEWIRE
    constexpr bool withPipeWire = true;
#else
    constexpr bool withPipeWire = false;
#endif
    const struct {
        const char* what;
        QStringList args;
        bool built;
        QStringList backendLibraries; // loaded once it runs on that backend
    } cases[] = {
        // Until a server answers it knows no backend, and loads none.
        {"no backend named", {QStringLiteral("--agent")}, true, {}},
        {"JACK",
         {QStringLiteral("--agent"), QStringLiteral("--audio=jack")},
         withJack,
         {QStringLiteral("libjack"), QStringLiteral("libqvio-jack")}},
        {"PipeWire",
         {QStringLiteral("--agent"), QStringLiteral("--audio=pipewire")},
         withPipeWire,
         {QStringLiteral("libpipewire"), QStringLiteral("libqvio-pipewire")}},
    };
    // A remote name would have it try PipeWire's JACK layer at once; the
    // runtime folders are empty.
    home.unsetEnv("PIPEWIRE_REMOTE");
    const QMap<QString, QString> env{
        {QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("qvio-no-server")},
        {QStringLiteral("PIPEWIRE_RUNTIME_DIR"), home.file(QStringLiteral("runtime"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("runtime"))},
        {QStringLiteral("QVIO_JACK_SETTINGS"), home.file(QStringLiteral("jack.plist"))},
        {QStringLiteral("QVIO_PIPEWIRE_SETTINGS"), home.file(QStringLiteral("pipewire.plist"))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TracedRun run = runTracingLoads(home, c.args, env, 3000);
        EXPECT_EQ(run.exitCode, c.built ? 0 : 2)
            << "SIGTERM ends it cleanly; a backend not built is an error";
        ASSERT_TRUE(loads(run, "libQt6Core")) << "the trace was not read";
        for (const char* lib : kGuiLibraries)
            EXPECT_FALSE(loads(run, lib)) << lib;
        for (const char* lib : kModuleLibraries)
            EXPECT_EQ(loads(run, lib), c.built && c.backendLibraries.contains(QLatin1String(lib))) << lib;
    }
}

// The window comes with its module; the updater's and JACK's libraries load
// with their own modules, when first needed, not at start-up.
TEST_F(ProgramLibraries, TheWindowLoadsItsModuleButNeitherTheUpdateNorTheJackLibraries) {
    const TracedRun run =
        runTracingLoads(home, {}, {{QStringLiteral("QVIO_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1")}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(loads(run, "libqvio-window"));
    EXPECT_TRUE(loads(run, "libQt6Widgets"));
    for (const char* lib : kModuleLibraries)
        EXPECT_FALSE(loads(run, lib)) << lib;
}

} // namespace
