// "Keep Labels After Restart": the agent's systemd user unit and autostart
// entry switched for the user, in a temporary home, with the files the build
// installs.
#include "WindowFixture.h"

#include "BuildConfig.h"
#include "app/AgentAutostart.h"
#include "audio/Backend.h"
#include "platform/ProcessLock.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, so a missing entry or unit fails the contains()
// checks instead of stopping the test.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Signal 0 delivers nothing and just reports whether the process can be signalled. The pid > 0
// test matters because kill() takes zero and negative numbers as process groups.
bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The program running as the agent.
bool isAgent(qint64 pid) {
    // The arguments in cmdline are separated by NUL bytes, so splitting there compares whole
    // arguments: "--agent" matches, a longer option that merely begins with it does not.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return pid > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains("--agent");
}

// Points the places AgentAutostart reads and writes into the temporary home, while the program and
// its agent are real processes. Tests adjust places before they build their AgentAutostart from
// it.
class AgentAutostartTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The agent this starts waits for a server that never comes, with its record here.
        home.setEnv("JACK_DEFAULT_SERVER", QStringLiteral("qvio-autostart-test-%1").arg(::getpid()));
        home.setEnv("QVIO_JACK_SETTINGS", home.file(QStringLiteral("state/JackSettings.plist")));
        places.configHome = home.file(QStringLiteral("config"));
        places.configDirs = {home.file(QStringLiteral("xdg"))};
        places.unitDirs = {home.file(QStringLiteral("units"))};
        places.program = programPath();
        // The lock is how the tests find the agent: runningAgent() and TearDown() both ask for its
        // holder's process id.
        places.agentLock = audioServersLockPath(QStringLiteral("agent"));
        settings = std::make_unique<Defaults>(QStringLiteral("com.example.autostart-test"));
    }
    void TearDown() override {
        // No agent outlives the test.
        const qint64 pid = ProcessLock::holder(places.agentLock);
        // Checked before the signal is sent, so that a process id which does not belong to an
        // agent is left alone. With no holder there is nothing to stop.
        if (isAgent(pid)) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(pid); }, 10000)) << "an agent stayed";
        }
        WindowTest::TearDown();
    }

    // The entry the build installs in $XDG_CONFIG_DIRS/autostart.
    void installEntry() {
        home.write(QStringLiteral("xdg/autostart/quorvel-io-agent.desktop"),
                   contents(QStringLiteral(QVIO_BINARY_DIR "/resources/quorvel-io-agent.desktop")));
    }
    QString userEntry() const {
        return home.file(QStringLiteral("config/autostart/quorvel-io-agent.desktop"));
    }

    // The running agent's process id, once it holds its lock.
    qint64 runningAgent() {
        // Polls for up to ten seconds, since the agent needs time to start and take its lock.
        // Gives 0 if none appears, which the callers' EXPECT_GT(…, 0) reports as a failure.
        qint64 pid = 0;
        [[maybe_unused]] const bool up = QTest::qWaitFor(
            [&] {
                pid = ProcessLock::holder(places.agentLock);
                return isAgent(pid);
            },
            10000);
        // Asked again rather than trusting the wait's result, because the agent may have ended
        // since the last poll.
        return isAgent(pid) ? pid : 0;
    }

    AgentAutostart::Places places;
    std::unique_ptr<Defaults> settings;
};

TEST_F(AgentAutostartTest, WithoutSystemdTheAutostartEntryIsSwitchedForTheUser) {
    installEntry();
    AgentAutostart autostart(places, *settings);
    EXPECT_FALSE(autostart.enabled()) << "the installed entry runs the agent only for a user who chose it";

    EXPECT_EQ(autostart.setEnabled(true), QString());
    EXPECT_TRUE(autostart.enabled());
    EXPECT_FALSE(QFile::exists(userEntry())) << "the installed entry does it";
    // Kept so that the wait after switching off follows this very process, whatever the lock says
    // by then.
    const qint64 agent = runningAgent();
    EXPECT_GT(agent, 0) << "switched on, it runs now";

    EXPECT_EQ(autostart.setEnabled(false), QString());
    EXPECT_FALSE(autostart.enabled());
    // An entry in the user's own autostart folder takes precedence over the installed one of the
    // same name, and Hidden=true makes the session treat it as absent. The newlines on both sides
    // make sure it is a complete line.
    EXPECT_TRUE(contents(userEntry()).contains("\nHidden=true\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(agent); }, 10000)) << "switched off, it stops";

    EXPECT_EQ(autostart.setEnabled(true), QString());
    EXPECT_TRUE(autostart.enabled());
    EXPECT_FALSE(QFile::exists(userEntry())) << "the user's override is gone";
    // This second agent is left running; TearDown() ends it.
    EXPECT_GT(runningAgent(), 0);
}

TEST_F(AgentAutostartTest, ACopyThatIsNotInstalledWritesItsOwnEntryWithItsPathQuoted) {
    // The space, the dollar sign and the percent sign each need different treatment in an Exec
    // line: quotes, a backslash and doubling.
    places.program = home.file(QStringLiteral("Quorvel IO.app/Contents/Linux/quorvel $io%"));
    AgentAutostart autostart(places, *settings);
    EXPECT_FALSE(autostart.enabled());
    // The program is not there to start, which it says; the entry is written all the same.
    EXPECT_TRUE(autostart.setEnabled(true).contains(places.program));
    const QByteArray entry = contents(userEntry());
    // In the file the name reads quorvel \\$io%% inside quotes. Reading the desktop entry's string
    // turns the two backslashes into one, unquoting turns \$ into $, and %% stands for a single %,
    // which gives back quorvel $io%.
    EXPECT_TRUE(entry.contains("Exec=\"" + home.path().toUtf8() +
                               "/Quorvel IO.app/Contents/Linux/quorvel \\\\$io%%\" --agent --autostart\n"))
        << entry.toStdString();
    EXPECT_TRUE(autostart.enabled());
}

TEST_F(AgentAutostartTest, WithSystemdTheUserUnitIsEnabledAndAWrittenUnitRunsThisCopy) {
    // systemd cannot run in a test: a stand-in systemctl that notes its calls.
    const QString log = home.file(QStringLiteral("systemctl.log"));
    const QString state = home.file(QStringLiteral("unit-enabled"));
    // Each call's arguments go to the log as one line. The verb is $2 because $1 is --user, and
    // the state file stands for "enabled": enable creates it, disable removes it, and is-enabled
    // answers with the exit status of test -e.
    places.systemctl =
        home.write(QStringLiteral("bin/systemctl"), QStringLiteral("#!/bin/sh\n"
                                                                   "echo \"$*\" >> '%1'\n"
                                                                   "case \"$2\" in\n"
                                                                   "  is-enabled) test -e '%2' ;;\n"
                                                                   "  enable) touch '%2' ;;\n"
                                                                   "  disable) rm -f '%2' ;;\n"
                                                                   "esac\n")
                                                        .arg(log, state)
                                                        .toUtf8());
    ::chmod(QFile::encodeName(places.systemctl).constData(), 0755);
    // Nothing exists at this path, and nothing needs to: the script's enable starts no program.
    // The space in it shows whether ExecStart is quoted.
    places.program = home.file(QStringLiteral("Quorvel IO.app/quorvel-io"));

    AgentAutostart autostart(places, *settings);
    EXPECT_FALSE(autostart.enabled());
    EXPECT_EQ(autostart.setEnabled(true), QString());
    EXPECT_TRUE(autostart.enabled());
    EXPECT_EQ(autostart.setEnabled(false), QString());
    EXPECT_FALSE(autostart.enabled());
    // The exact sequence matters: daemon-reload has to come before enable, or systemd would not
    // know the unit just written. The three is-enabled lines come from the three enabled() calls
    // above.
    EXPECT_EQ(QString::fromUtf8(contents(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("--user is-enabled quorvel-io-agent.service"),
                           QStringLiteral("--user daemon-reload"),
                           QStringLiteral("--user enable --now quorvel-io-agent.service"),
                           QStringLiteral("--user is-enabled quorvel-io-agent.service"),
                           QStringLiteral("--user disable --now quorvel-io-agent.service"),
                           QStringLiteral("--user is-enabled quorvel-io-agent.service")}));
    const QByteArray unit =
        contents(home.file(QStringLiteral("config/systemd/user/quorvel-io-agent.service")));
    EXPECT_TRUE(unit.contains("\nExecStart=\"" + places.program.toUtf8() + "\" --agent\n"))
        << unit.toStdString();
    // No closing newline is expected here, so further units may follow on the same line.
    EXPECT_TRUE(unit.contains("\nAfter=pipewire.service")) << unit.toStdString();

    // Where the unit is installed, it is not written again.
    QFile::remove(log);
    home.write(QStringLiteral("units/quorvel-io-agent.service"),
               contents(QStringLiteral(QVIO_BINARY_DIR "/resources/quorvel-io-agent.service")));
    // The unit written by the first switch has to go, or the check below that none was written
    // would find the old one.
    QFile::remove(home.file(QStringLiteral("config/systemd/user/quorvel-io-agent.service")));
    EXPECT_EQ(autostart.setEnabled(true), QString());
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("config/systemd/user/quorvel-io-agent.service"))));
    // With the log started afresh, this is the whole list of calls: no unit was written, so there
    // is no daemon-reload either.
    EXPECT_EQ(QString::fromUtf8(contents(log)).trimmed(),
              QStringLiteral("--user enable --now quorvel-io-agent.service"));
}

TEST_F(AgentAutostartTest, AnAgentTheSessionStartsRunsOnlyForAUserWhoKeepsLabels) {
    struct Case {
        const char* what;
        // Without a value the key is removed, which tests a user who never made the choice apart
        // from one who switched it off.
        std::optional<bool> chosen;
        bool runs;
    };
    const Case cases[] = {{"never chosen", std::nullopt, false}, {"off", false, false}, {"on", true, true}};
    for (const Case& c : cases) {
        {
            // Written under the application's own bundle id, not the fixture's test domain,
            // because the separate program started below reads its own settings. The sync puts the
            // choice on disk before that program starts.
            Defaults app(QString::fromUtf8(BuildConfig::bundleId));
            if (c.chosen)
                app.set(QLatin1String(AgentAutostart::chosenKey), *c.chosen);
            else
                app.remove(QLatin1String(AgentAutostart::chosenKey));
            app.sync();
        }
        QProcess agent;
        agent.start(programPath(), {QStringLiteral("--agent"), QStringLiteral("--autostart")});
        // An agent that should stay is given two seconds to prove it, so a timeout is the expected
        // result there. One that should leave gets up to ten seconds but normally ends the wait
        // early.
        const bool ended = agent.waitForFinished(c.runs ? 2000 : 10000);
        EXPECT_EQ(ended, !c.runs) << c.what;
        if (ended) {
            EXPECT_EQ(agent.exitCode(), 0) << c.what;
        }
        // Stops the agent that stayed, so that it does not run on into the next case or the
        // teardown; for one already ended this does nothing.
        agent.terminate();
        agent.waitForFinished(10000);
    }
}

TEST_F(AgentAutostartTest, TheMenuItemShowsAndSwitchesIt) {
    installEntry();
    launch();
    delegate->setAgentAutostart(places);
    auto* appMenu = delegate->menuBar()->findChild<QMenu*>(QStringLiteral("appMenu"));
    ASSERT_NE(appMenu, nullptr);
    auto* item = appMenu->findChild<QAction*>(QStringLiteral("keepLabelsItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Keep Labels After Restart"));
    EXPECT_TRUE(item->isCheckable());

    // The menu is not opened on screen, so the signal that Qt sends before showing it is emitted
    // by hand.
    Q_EMIT appMenu->aboutToShow();
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    // A separate AgentAutostart on the same places and defaults confirms that the switch was
    // really stored, not just shown by the check mark.
    EXPECT_TRUE(AgentAutostart(places, *defaults).enabled());
    const qint64 agent = runningAgent();
    EXPECT_GT(agent, 0);

    item->trigger();
    Q_EMIT appMenu->aboutToShow();
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(agent); }, 10000));
}

} // namespace
