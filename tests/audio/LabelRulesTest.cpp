/*
 * Checks how LabelRules::decide settles a port's label from what the port carries now, what is
 * recorded for it, what was last seen on it and which server run is going on. One table covers
 * ports that just appeared, with nothing seen before, and another covers ports under watch; a last
 * test takes a label recorded for some other port. Everything is built from plain values, so no
 * server is needed.
 */
#include "audio/LabelRules.h"

#include <gtest/gtest.h>

namespace {

using LabelRules::Action;
using LabelRules::Decision;

const QString run = QStringLiteral("run-2");

// nullptr stands for no label at all; an empty string would come out as a label that is present
// but empty.
std::optional<QString> text(const char* s) {
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

// The defaults match the port the tests build: capture_1, identity port-a, the current run. So
// recorded("Kick") describes a port that stayed, and a row that alters one argument, such as
// port-old or run-1, breaks just that match.
RecordedLabel recorded(const char* label, const char* identity = "port-a", const QString& instance = run,
                       const char* port = "capture_1") {
    return {QString::fromUtf8(port), 1, QString::fromUtf8(label), QString::fromUtf8(identity), instance};
}

TEST(LabelRulesTest, WhatAPortThatJustAppearedGets) {
    struct Case {
        const char* what;
        const char* now; // the port's label now, nullptr for none
        std::optional<RecordedLabel> recorded;
        QString instance;
        bool readMayBeStale;
        Decision expected;
    };
    // When name, identity and run all match, the port stayed, and a different label on it is
    // adopted. When identity or run differs, the recorded label goes back: Kick recorded under
    // run-1 beats Ghost found in run-2. If the port already carries Kick, restamping the record is
    // enough, unless the reading may be stale; then Kick is put anyway.
    const Case cases[] = {
        {"nothing recorded, nothing on it", nullptr, std::nullopt, run, false, {}},
        {"nothing recorded, another program's label stays unconfirmed",
         "Ghost",
         std::nullopt,
         run,
         false,
         {}},
        {"stayed, holds our label", "Kick", recorded("Kick"), run, false, {}},
        {"stayed, changed while we were away",
         "Tom",
         recorded("Kick"),
         run,
         false,
         {Action::adopt, text("Tom")}},
        {"stayed, removed while we were away",
         nullptr,
         recorded("Kick"),
         run,
         false,
         {Action::adopt, std::nullopt}},
        {"server restarted: ours goes back",
         nullptr,
         recorded("Kick", "port-a", QStringLiteral("run-1")),
         run,
         false,
         {Action::put, text("Kick")}},
        {"server restarted: ours wins over what it carries",
         "Ghost",
         recorded("Kick", "port-a", QStringLiteral("run-1")),
         run,
         false,
         {Action::put, text("Kick")}},
        {"device re-plugged: a new port identity",
         nullptr,
         recorded("Kick", "port-old"),
         run,
         false,
         {Action::put, text("Kick")}},
        {"came back holding ours: recorded for this port and run",
         "Kick",
         recorded("Kick", "port-old"),
         run,
         false,
         {Action::restamp, text("Kick")}},
        {"came back holding ours, but the reading may be stale",
         "Kick",
         recorded("Kick", "port-old"),
         run,
         true,
         {Action::put, text("Kick")}},
        {"server run unknown: never taken for a port that stayed",
         nullptr,
         recorded("Kick", "port-a", QString()),
         QString(),
         false,
         {Action::put, text("Kick")}},
        {"found by position after a rename: recorded under the new name",
         "Kick",
         recorded("Kick", "port-a", run, "capture_01"),
         run,
         false,
         {Action::restamp, text("Kick")}},
    };
    for (const Case& c : cases) {
        const LabelRules::Port port{QStringLiteral("capture_1"), QStringLiteral("port-a"), text(c.now)};
        EXPECT_EQ(LabelRules::decide(port, c.recorded, std::nullopt, c.instance, c.readMayBeStale),
                  c.expected)
            << c.what;
    }
}

TEST(LabelRulesTest, WhatChangesOnAPortWeWatchBecome) {
    struct Case {
        const char* what;
        const char* seen; // what we saw last time
        const char* now;
        std::optional<RecordedLabel> recorded;
        Decision expected;
    };
    // A label equal to the last one seen asks for nothing, even when the record says Snare and the
    // port Kick. A changed one is compared with the record: Kick to Snare with Snare recorded is
    // our own write, while Kick to Bass with Kick recorded is adopted.
    const Case cases[] = {
        {"unchanged, ours", "Kick", "Kick", recorded("Kick"), {}},
        {"unchanged, another program's label stays unconfirmed", "Ghost", "Ghost", std::nullopt, {}},
        {"another program changed ours", "Kick", "Bass", recorded("Kick"), {Action::adopt, text("Bass")}},
        {"another program removed ours", "Kick", nullptr, recorded("Kick"), {Action::adopt, std::nullopt}},
        {"another program set one", nullptr, "Click", std::nullopt, {Action::adopt, text("Click")}},
        {"another program changed an unconfirmed one: confirmed",
         "Ghost",
         "Spirit",
         std::nullopt,
         {Action::adopt, text("Spirit")}},
        {"another program removed an unconfirmed one", "Ghost", nullptr, std::nullopt, {}},
        {"a process of ours wrote it and recorded it", "Kick", "Snare", recorded("Snare"), {}},
        {"a process of ours removed it and forgot it", "Kick", nullptr, std::nullopt, {}},
        {"the record changed but the server did not", "Kick", "Kick", recorded("Snare"), {}},
    };
    for (const Case& c : cases) {
        const LabelRules::Port port{QStringLiteral("capture_1"), QStringLiteral("port-a"), text(c.now)};
        // Seen{text(nullptr)} says the port was seen without a label, unlike the std::nullopt of
        // the first table, which says it was not seen at all.
        EXPECT_EQ(LabelRules::decide(port, c.recorded, LabelRules::Seen{text(c.seen)}, run, false),
                  c.expected)
            << c.what;
        // A stale reading matters only for ports that just appeared.
        EXPECT_EQ(LabelRules::decide(port, c.recorded, LabelRules::Seen{text(c.seen)}, run, true), c.expected)
            << c.what;
    }
}

TEST(LabelRulesTest, AnotherPortsLabelOnANewPortIsLeftFromThatPort) {
    // A server that hands a removed port's metadata to the next port with its
    // id puts our label for capture_2 on the new capture_1.
    LabelRules::Port port{QStringLiteral("capture_1"), QStringLiteral("port-a"), text("Bass"), true};
    EXPECT_EQ(LabelRules::decide(port, std::nullopt, std::nullopt, run, false),
              (Decision{Action::clear, {}}));
    // The identity "old" differs from port-a, so the port counts as new and its own Kick replaces
    // Bass.
    EXPECT_EQ(LabelRules::decide(port, recorded("Kick", "old"), std::nullopt, run, false),
              (Decision{Action::put, text("Kick")}))
        << "its own recorded label wins";
    EXPECT_EQ(LabelRules::decide(port, std::nullopt, LabelRules::Seen{text("Bass")}, run, false), Decision{})
        << "one that was there while we watched is somebody's choice";
    // Without the flag, Bass is just an unconfirmed label on a new port and stays, like Ghost in
    // the first table.
    port.labelRecordedForAnotherPort = false;
    EXPECT_EQ(LabelRules::decide(port, std::nullopt, std::nullopt, run, false), Decision{});
}

} // namespace
