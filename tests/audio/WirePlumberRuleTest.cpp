// Permanent names on a real server: the rule made from the backend's nodes and
// labels, read by a real WirePlumber 0.4 from the user's configuration, and
// the ports PipeWire then names after the labels, as pw-link shows them.
//
// This machine has no sound card, so WirePlumber's ALSA monitor would make no
// nodes: the test gives WirePlumber a stand-in for that monitor script, which
// takes the monitor's configuration (the rules of every main.lua.d file, ours
// among them) and matches it with WirePlumber's own rule objects, as the real
// script does, then makes the card's nodes with the properties the rules gave.
#include "PipeWireFixture.h"

#include "labels/PermanentNames.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// WirePlumber with the session manager's main part only: no D-Bus, no device
// reservation, no MIDI, cameras or portal, none of which a headless test has.
constexpr const char* kHeadlessConf = R"(
context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
  support.dbus = false
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.*       = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
]
)";

constexpr const char* kHeadlessLua = R"(
alsa_monitor.properties["alsa.reserve"] = false
alsa_monitor.properties["alsa.midi"] = false
default_access.properties["enable-flatpak-portal"] = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
)";

// The stand-in monitor: @NODES@ is a list of { node.name, media.class, audio.position }.
// A virtual source's channels are the capture ports of its monitor.
constexpr const char* kStandInMonitor = R"(
local config = ... or {}
local rules = {}
for _, r in ipairs(config.rules or {}) do
  local interests = {}
  for _, i in ipairs(r.matches) do
    local desc = { type = "properties" }
    for _, c in ipairs(i) do
      c.type = "pw"
      table.insert(desc, Constraint(c))
    end
    table.insert(interests, Interest(desc))
  end
  table.insert(rules, { interests = interests, props = r.apply_properties })
end
local function apply(properties)
  for _, r in ipairs(rules) do
    for _, interest in ipairs(r.interests) do
      if r.props and interest:matches(properties) then
        for k, v in pairs(r.props) do
          properties[k] = v
        end
      end
    end
  end
end
made_nodes = {}
for _, n in ipairs({ @NODES@ }) do
  local props = {
    ["factory.name"] = "support.null-audio-sink",
    ["node.name"] = n[1],
    ["media.class"] = n[2],
    ["audio.position"] = n[3],
    ["adapter.auto-port-config"] = "{ mode = dsp monitor = true control = false position = preserve }",
  }
  apply(props)
  local node = Node("adapter", props)
  node:activate(Feature.Proxy.BOUND)
  table.insert(made_nodes, node)
end
)";

class WirePlumberRuleTest : public PipeWireTest {
protected:
    // The port names as pw-link lists them.
    QStringList ports() const {
        return daemon->runTool(QStringLiteral("pw-link"), {QStringLiteral("-io")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool portsShow(const QStringList& expected) const {
        return QTest::qWaitFor(
            [&] {
                const QStringList now = ports();
                return std::all_of(expected.begin(), expected.end(),
                                   [&](const QString& p) { return now.contains(p); });
            },
            10000);
    }
};

TEST_F(WirePlumberRuleTest, PermanentNamesRenameTheCardsPortsWhenWirePlumberMakesThemAgainAndGoWhenRemoved) {
    if (QStandardPaths::findExecutable(QStringLiteral("wireplumber")).isEmpty() ||
        !QStandardPaths::findExecutable(QStringLiteral("pw-link")).size()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "wireplumber or pw-link is missing; scripts/install-deps.sh installs them";
        GTEST_SKIP() << "wireplumber is not installed";
    }
    const QString uid = QStringLiteral("pw:alsa_card.usb-Acme_Studio-00");
    const QString inputNode = QStringLiteral("alsa_input.usb-Acme_Studio-00.pro-input-0");
    const QString outputNode = QStringLiteral("alsa_output.usb-Acme_Studio-00.pro-output-0");
    auto studio = card(QStringLiteral("alsa_card.usb-Acme_Studio-00"), QStringLiteral("Acme Studio"), 3, 2,
                       {QStringLiteral("device.bus=usb"), QStringLiteral("device.api=alsa")});
    ASSERT_TRUE(makeSink(QStringLiteral("virtual-desk"), 2));

    PipeWireHal hal;
    ASSERT_EQ(rename(hal, uid, Scope::input, 1, QStringLiteral("Kick \"In\"")), 0);
    ASSERT_EQ(rename(hal, uid, Scope::input, 3, QStringLiteral("Überspielung ✓")), 0);
    ASSERT_EQ(rename(hal, uid, Scope::output, 2, QStringLiteral("Main R")), 0);

    // The rule is made from the card's nodes: labels where set, positions elsewhere.
    const std::optional<Dev> dev = findDev(CA::devices(hal), uid);
    ASSERT_TRUE(dev);
    const std::optional<PermanentNames::Device> rule = PermanentNames::fromHal(hal, dev->id);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->description, QStringLiteral("Acme Studio"));
    ASSERT_EQ(rule->nodes.size(), 2u);
    EXPECT_EQ(rule->nodes[0].name, inputNode);
    EXPECT_EQ(rule->nodes[0].positions,
              (QStringList{QStringLiteral("AUX0"), QStringLiteral("AUX1"), QStringLiteral("AUX2")}));
    EXPECT_EQ(rule->nodes[0].channelNames, (QStringList{QStringLiteral("Kick \"In\""), QStringLiteral("AUX1"),
                                                        QStringLiteral("Überspielung ✓")}));
    EXPECT_EQ(rule->nodes[1].name, outputNode);
    EXPECT_EQ(rule->nodes[1].channelNames, (QStringList{QStringLiteral("AUX0"), QStringLiteral("Main R")}));
    // Only cards WirePlumber's ALSA monitor makes can have such a rule.
    const std::optional<Dev> desk = findDev(CA::devices(hal), QStringLiteral("pw:virtual-desk"));
    ASSERT_TRUE(desk);
    EXPECT_EQ(PermanentNames::fromHal(hal, desk->id), std::nullopt);

    // The card goes; its rule is written; WirePlumber makes its nodes again.
    studio.reset();
    const PermanentNames::Outcome written = PermanentNames::write(*rule, PermanentNames::Format::lua);
    ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(written.path.startsWith(configHome + QStringLiteral("/wireplumber/main.lua.d/")));
    const QString base = QDir(home.path()).relativeFilePath(configHome) + QStringLiteral("/wireplumber/");
    home.write(base + QStringLiteral("wireplumber.conf"), kHeadlessConf);
    home.write(base + QStringLiteral("main.lua.d/60-headless-test.lua"), kHeadlessLua);
    QString nodes;
    for (const PermanentNames::Node& n : rule->nodes) {
        nodes +=
            QStringLiteral("{ \"%1\", \"%2\", \"[ %3 ]\" }, ")
                .arg(n.name,
                     n.name.startsWith(QLatin1String("alsa_input")) ? QStringLiteral("Audio/Source/Virtual")
                                                                    : QStringLiteral("Audio/Sink"),
                     n.positions.join(QLatin1Char(' ')));
    }
    home.write(base + QStringLiteral("scripts/monitors/alsa.lua"),
               QByteArray(kStandInMonitor).replace("@NODES@", nodes.toUtf8()));

    const QString dataHome = home.file(QStringLiteral("wp-data"));
    ASSERT_EQ(daemon->startWirePlumber(configHome, dataHome), QString());
    EXPECT_TRUE(portsShow(
        {inputNode + QStringLiteral(":capture_Kick \"In\""), inputNode + QStringLiteral(":capture_AUX1"),
         inputNode + QStringLiteral(":capture_Überspielung ✓"), outputNode + QStringLiteral(":playback_AUX0"),
         outputNode + QStringLiteral(":playback_Main R")}))
        << ports().join(QLatin1Char('\n')).toStdString() << "\n"
        << daemon->wirePlumberOutput().toStdString();

    // Removed on request: after a restart the ports have their own names again.
    EXPECT_TRUE(PermanentNames::remove(uid).error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(written.path));
    daemon->stopWirePlumber();
    ASSERT_EQ(daemon->startWirePlumber(configHome, dataHome), QString());
    EXPECT_TRUE(
        portsShow({inputNode + QStringLiteral(":capture_AUX0"), inputNode + QStringLiteral(":capture_AUX2"),
                   outputNode + QStringLiteral(":playback_AUX1")}))
        << ports().join(QLatin1Char('\n')).toStdString();
    daemon->stopWirePlumber();
}

} // namespace
