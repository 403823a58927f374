// The agent (quorvel-io --agent) on the native PipeWire backend as users run
// it: before the server, across a crash and a restart of the server, across a
// re-plugged card and a re-created node, beside other programs' labels.
#include "PipeWireFixture.h"
#include "support/AgentProcess.h"

namespace {

class PipeWireAgentTest : public PipeWireTest {
protected:
    // Labels go back within a second (bench/agent_timing.sh measures it);
    // the tests give a loaded machine more.
    static constexpr int kSlackMs = 8000;

    // Whether a node's port shows `text` in the server's metadata, as every
    // JACK-aware program reads it, within the slack.
    bool labelled(const QString& node, const QString& port, const QString& text) const {
        return QTest::qWaitFor([&] { return metadata().value(portID(node, port)) == text; }, kSlackMs);
    }
    bool unlabelled(const QString& node, const QString& port) const {
        const std::uint32_t id = portID(node, port);
        return id != 0 && !metadata().contains(id);
    }
    // Labels a port through a backend of this process, which is gone afterwards.
    void labelNow(const QString& uid, FourCC scope, std::int64_t ch, const QString& text) const {
        PipeWireHal hal;
        ASSERT_TRUE(QTest::qWaitFor([&] { return findDev(CA::devices(hal), uid).has_value(); }, 5000));
        ASSERT_EQ(rename(hal, uid, scope, ch, text), 0);
    }
};

TEST_F(PipeWireAgentTest, StartedBeforeTheServerItPutsTheLabelsBackWhenTheServerComes) {
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2, QStringLiteral("Desk")));
    labelNow(QStringLiteral("pw:desk"), Scope::output, 1, QStringLiteral("Kick"));

    const struct {
        const char* what;
        QStringList args;
        QString waiting; // what it says while no server answers
    } cases[] = {
        {"PipeWire named", {QStringLiteral("--audio=pipewire")}, QStringLiteral("keeping the labels on")},
        {"no backend named", {}, QStringLiteral("waiting for an audio server")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        daemon->stop();
        AgentProcess agent(c.args);
        ASSERT_TRUE(agent.says(c.waiting)) << agent.said().toStdString();
        QTest::qWait(500);
        EXPECT_TRUE(agent.running()) << "it waits for the server";

        ASSERT_TRUE(daemon->start().isEmpty());
        ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2, QStringLiteral("Desk")));
        EXPECT_TRUE(
            labelled(QStringLiteral("desk"), QStringLiteral("playback_AUX0"), QStringLiteral("Kick")));
        EXPECT_TRUE(unlabelled(QStringLiteral("desk"), QStringLiteral("playback_AUX1")));
        EXPECT_TRUE(agent.said().contains(QStringLiteral("keeping the labels on")))
            << agent.said().toStdString();
        EXPECT_EQ(agent.terminate(), 0) << "SIGTERM ends it cleanly";
    }
}

TEST_F(PipeWireAgentTest, AcrossAServerCrashItPutsBackWhatTheServerHeldAndUndoesNobodysChange) {
    const QString uid = QStringLiteral("pw:desk");
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 3, QStringLiteral("Desk")));
    labelNow(uid, Scope::output, 1, QStringLiteral("Kick"));
    labelNow(uid, Scope::output, 2, QStringLiteral("Snare"));

    AgentProcess agent({QStringLiteral("--audio=pipewire")});
    ASSERT_TRUE(agent.started()) << agent.said().toStdString();
    QTest::qWait(500);
    // While the agent runs, another program labels one port and removes one of ours.
    setByTool(portID(QStringLiteral("desk"), QStringLiteral("playback_AUX2")), QStringLiteral("Click"));
    removeByTool(portID(QStringLiteral("desk"), QStringLiteral("playback_AUX1")));
    const QMap<QString, QString> held{{QStringLiteral("playback_AUX0"), QStringLiteral("Kick")},
                                      {QStringLiteral("playback_AUX2"), QStringLiteral("Click")}};
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(uid, false) == held; }, kSlackMs))
        << "the agent did not record what the other program did";

    daemon->crash();
    ASSERT_TRUE(daemon->start().isEmpty());
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 3, QStringLiteral("Desk")));
    EXPECT_TRUE(labelled(QStringLiteral("desk"), QStringLiteral("playback_AUX0"), QStringLiteral("Kick")));
    EXPECT_TRUE(labelled(QStringLiteral("desk"), QStringLiteral("playback_AUX2"), QStringLiteral("Click")));
    QTest::qWait(1000);
    EXPECT_TRUE(unlabelled(QStringLiteral("desk"), QStringLiteral("playback_AUX1")))
        << "a removal was undone";
    EXPECT_EQ(stored(uid, false), held);
    EXPECT_EQ(agent.terminate(), 0);
}

TEST_F(PipeWireAgentTest, ARePluggedCardAndARecreatedNodeGetTheirLabelsBack) {
    AgentProcess agent({QStringLiteral("--audio=pipewire")});
    ASSERT_TRUE(agent.started()) << agent.said().toStdString();
    const QString card = QStringLiteral("alsa_card.usb-Acme_Studio-00");
    const QString source = QStringLiteral("alsa_input.usb-Acme_Studio-00.pro-input-0");
    auto studio = this->card(card, QStringLiteral("Acme Studio"), 2, 0);
    labelNow(QStringLiteral("pw:") + card, Scope::input, 2, QStringLiteral("Bass"));

    studio->unplug();
    QTest::qWait(500);
    studio = this->card(card, QStringLiteral("Acme Studio"), 2, 0);
    EXPECT_TRUE(labelled(source, QStringLiteral("capture_AUX1"), QStringLiteral("Bass")));
    EXPECT_TRUE(unlabelled(source, QStringLiteral("capture_AUX0")));

    // A node made after the server started: its serials differ from its ids.
    ASSERT_TRUE(makeSink(QStringLiteral("late"), 2, QStringLiteral("Late")));
    labelNow(QStringLiteral("pw:late"), Scope::output, 1, QStringLiteral("Left"));
    destroy(QStringLiteral("late"));
    QTest::qWait(500);
    ASSERT_TRUE(makeSink(QStringLiteral("late"), 2, QStringLiteral("Late")));
    EXPECT_TRUE(labelled(QStringLiteral("late"), QStringLiteral("playback_AUX0"), QStringLiteral("Left")));
    EXPECT_TRUE(unlabelled(QStringLiteral("late"), QStringLiteral("playback_AUX1")));
    EXPECT_EQ(agent.terminate(), 0);
}

TEST_F(PipeWireAgentTest, OneAgentRunsPerUserAndServer) {
    AgentProcess first({QStringLiteral("--audio=pipewire")});
    ASSERT_TRUE(first.started()) << first.said().toStdString();
    AgentProcess second({QStringLiteral("--audio=pipewire")});
    EXPECT_EQ(second.waitForExit(10000), 0);
    EXPECT_TRUE(second.said().contains(QStringLiteral("another agent (process %1)").arg(first.pid())))
        << second.said().toStdString();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.terminate(), 0);
}

} // namespace
