// The agent (quorvel-io --agent) as users run it: before the server, across a
// crash and a restart of the server and a re-plugged device, beside a window.
#include "JackFixture.h"
#include "support/AgentProcess.h"

namespace {

class JackAgentTest : public JackHalTest {
protected:
    // Labels go back within a second (bench/agent_timing.sh measures it);
    // the tests give a loaded machine more.
    static constexpr int kSlackMs = 8000;

    bool labelled(const QString& port, const QString& label) const {
        return waitForPrettyName(port, label, kSlackMs);
    }
};

TEST_F(JackAgentTest, StartedBeforeTheServerItPutsTheLabelsBackWhenTheServerComes) {
    ASSERT_TRUE(renameByProgram(QStringLiteral("system"), "in", 1, QStringLiteral("Kick")));
    ASSERT_TRUE(renameByProgram(QStringLiteral("system"), "out", 4, QStringLiteral("Sub")));

    const struct {
        const char* what;
        QStringList args;
        QMap<QString, QString> env;
        QString waiting; // what it says while no server answers
    } cases[] = {
        {"JACK named", {QStringLiteral("--audio=jack")}, {}, QStringLiteral("keeping the labels on jack")},
        // With none named it takes the first server that answers, which is not
        // to be a PipeWire of the machine's own; on PipeWire's JACK layer it is
        // PipeWire itself, spoken to natively, with a record of its own.
        {"no backend named",
         {},
         {{QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("qvio-no-pipewire")}},
         QStringLiteral("waiting for an audio server")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.args.isEmpty() && onPipeWire())
            continue;
        server->stop();
        AgentProcess agent(c.args, c.env);
        ASSERT_TRUE(agent.says(c.waiting)) << agent.said().toStdString();
        QTest::qWait(500);
        EXPECT_TRUE(agent.running()) << "it waits for the server";

        ASSERT_TRUE(server->start().isEmpty());
        EXPECT_TRUE(labelled(QStringLiteral("system:capture_1"), QStringLiteral("Kick")));
        EXPECT_TRUE(labelled(QStringLiteral("system:playback_4"), QStringLiteral("Sub")));
        EXPECT_EQ(prettyName(QStringLiteral("system:capture_2")), QStringLiteral("-"));
        EXPECT_TRUE(agent.said().contains(QStringLiteral("keeping the labels on jack")))
            << agent.said().toStdString();
        EXPECT_EQ(agent.terminate(), 0) << "SIGTERM ends it cleanly";
    }
}

TEST_F(JackAgentTest, AcrossAServerCrashItPutsBackWhatTheServerHeldAndUndoesNobodysChange) {
    ASSERT_TRUE(renameByProgram(QStringLiteral("system"), "in", 1, QStringLiteral("Kick")));
    ASSERT_TRUE(renameByProgram(QStringLiteral("system"), "in", 2, QStringLiteral("Snare")));
    // Set while nothing of ours watches: nobody's confirmed choice.
    ASSERT_EQ(
        otherProgram({QStringLiteral("set"), QStringLiteral("system:playback_2"), QStringLiteral("Ghost")}),
        0);

    AgentProcess agent;
    ASSERT_TRUE(agent.started()) << agent.said().toStdString();
    QTest::qWait(500);
    // While the agent runs, another program labels one port and removes one of ours.
    ASSERT_EQ(
        otherProgram({QStringLiteral("set"), QStringLiteral("system:playback_3"), QStringLiteral("Click")}),
        0);
    ASSERT_EQ(otherProgram({QStringLiteral("remove"), QStringLiteral("system:capture_2")}), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return stored(QStringLiteral("system"), false).value(QStringLiteral("playback_3")) ==
                       QLatin1String("Click") &&
                   !stored(QStringLiteral("system"), true).contains(QStringLiteral("capture_2"));
        },
        kSlackMs))
        << "the agent did not record what the other program did";

    server->crash();
    ASSERT_TRUE(server->start().isEmpty());
    EXPECT_TRUE(labelled(QStringLiteral("system:capture_1"), QStringLiteral("Kick")));
    EXPECT_TRUE(labelled(QStringLiteral("system:playback_3"), QStringLiteral("Click")));
    QTest::qWait(1000);
    EXPECT_EQ(prettyName(QStringLiteral("system:capture_2")), QStringLiteral("-")) << "a removal was undone";
    // jackd2 keeps a killed server's metadata for the next one; whatever
    // playback_2 shows, it is not recorded as anyone's choice.
    EXPECT_FALSE(stored(QStringLiteral("system"), false).contains(QStringLiteral("playback_2")));
    EXPECT_EQ(agent.terminate(), 0);
}

TEST_F(JackAgentTest, ARePluggedDeviceGetsItsLabelsBack) {
    AgentProcess agent;
    ASSERT_TRUE(agent.started()) << agent.said().toStdString();
    auto device = ClientProcess::device(QStringLiteral("interface"), 2, 2);
    ASSERT_TRUE(device->ready());
    ASSERT_TRUE(waitForPort(QStringLiteral("interface:capture_2")));
    ASSERT_TRUE(renameByProgram(QStringLiteral("interface"), "in", 2, QStringLiteral("Bass")));

    device->stop();
    QTest::qWait(500);
    device = ClientProcess::device(QStringLiteral("interface"), 2, 2);
    ASSERT_TRUE(device->ready());
    EXPECT_TRUE(labelled(QStringLiteral("interface:capture_2"), QStringLiteral("Bass")));
    // PipeWire may hand the old port's label to the new port with its id: not
    // left on the wrong port.
    EXPECT_TRUE(QTest::qWaitFor([&] { return unlabelled(QStringLiteral("interface:capture_1")); }, kSlackMs));

    if (onPipeWire()) {
        // A node made after the server started: its serials differ from its ids.
        ASSERT_TRUE(makeNode(QStringLiteral("late")));
        ASSERT_TRUE(renameByProgram(QStringLiteral("late"), "out", 1, QStringLiteral("Left")));
        destroyNode(QStringLiteral("late"));
        QTest::qWait(500);
        ASSERT_TRUE(makeNode(QStringLiteral("late")));
        EXPECT_TRUE(labelled(QStringLiteral("late:playback_1"), QStringLiteral("Left")));
    }
    EXPECT_EQ(agent.terminate(), 0);
}

TEST_F(JackAgentTest, OneAgentRunsPerUserAndServer) {
    AgentProcess first;
    ASSERT_TRUE(first.started()) << first.said().toStdString();
    AgentProcess second;
    EXPECT_EQ(second.waitForExit(10000), 0);
    EXPECT_TRUE(second.said().contains(QStringLiteral("another agent (process %1)").arg(first.pid())))
        << second.said().toStdString();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.terminate(), 0);

    // Gone with its lock: the next one runs.
    AgentProcess third;
    EXPECT_TRUE(third.started()) << third.said().toStdString();
}

TEST_F(JackAgentTest, ItTakesOverFromAWindowThatQuits) {
    auto window = std::make_unique<JackHal>();
    ASSERT_TRUE(window->keepsLabels());
    AgentProcess agent;
    ASSERT_TRUE(agent.started()) << agent.said().toStdString();

    const std::optional<Dev> sys = findDev(CA::devices(*window), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    ASSERT_EQ(CA::setName(*window, sys->id, Scope::output, 2, QStringLiteral("Left wedge")), 0);
    window.reset();

    // The agent asks for the keeper's lock once a second.
    QTest::qWait(1500);
    server->stop();
    ASSERT_TRUE(server->start().isEmpty());
    EXPECT_TRUE(labelled(QStringLiteral("system:playback_2"), QStringLiteral("Left wedge")));
    EXPECT_EQ(agent.terminate(), 0);
}

} // namespace
