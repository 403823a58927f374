/*
 * Checks CA's device queries against simulated audio systems: which devices are listed and in what
 * order, how aggregates map to their sub-devices, how failed reads show, and how many HAL calls a
 * query costs. Most tests pass a JSON device list to the fixture's open() and compare what CA
 * returns with values worked out by hand; the built-in set and the aggregate test construct their
 * HAL directly. Sorting depends on locale variables, so the tests that compare sorted names set
 * these before asking for devices. Call counts come from a CountingHal wrapped around the
 * simulated HAL.
 */
#include "SimFixture.h"
#include "audio/CA.h"
#include "audio/CountingHal.h"

#include <QUrl>
#include <cstring>
#include <gtest/gtest.h>

namespace {

QStringList uidsOf(const std::vector<Dev>& devs) {
    QStringList uids;
    for (const Dev& d : devs)
        uids << d.uid;
    return uids;
}

QStringList namesOf(const std::vector<Dev>& devs) {
    QStringList names;
    for (const Dev& d : devs)
        names << d.name;
    return names;
}

using SimDevices = SimTest;

TEST_F(SimDevices, SortIgnoresCaseKeepsHalOrderOnTiesAndDropsSilentDevices) {
    home.setEnv("LC_ALL", QStringLiteral("en_US.UTF-8"));
    SimHal& sim = open(R"({ "devices": [
        { "name": "beta",     "uid": "b",  "output": { "buffers": [2] } },
        { "name": "Alpha",    "uid": "A1", "input":  { "buffers": [1] } },
        { "name": "alpha",    "uid": "a2", "input":  { "buffers": [1, 1] } },
        { "name": "Same",     "uid": "s1", "output": { "buffers": [2] } },
        { "name": "Nameless", "uid": "n",  "output": { "buffers": [2] }, "fail": ["lnam"] },
        { "name": "Silent",   "uid": "q",  "input":  { "buffers": [0] } },
        { "name": "Same",     "uid": "s2", "input":  { "buffers": [2] } } ] })");
    const std::vector<Dev> devs = CA::devices(sim);
    // Device n leads because its failing name read leaves an empty name, which sorts before any
    // text. Alpha and alpha tie once case is ignored, so A1 stays ahead of a2 as in the file, and
    // likewise s1 ahead of s2. Silent has one buffer with zero channels, so q is absent.
    EXPECT_EQ(uidsOf(devs), (QStringList{QStringLiteral("n"), QStringLiteral("A1"), QStringLiteral("a2"),
                                         QStringLiteral("b"), QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(devs[0].name, QString());
    EXPECT_EQ(devs[3].ins, 0);
    EXPECT_EQ(devs[3].outs, 2);
    // Channels add up over the buffers of a side: [1, 1] gives 2.
    EXPECT_EQ(devs[2].ins, 2);
}

TEST_F(SimDevices, SortFollowsTheUsersLocale) {
    // One combination of locale variables and the order it must produce. A null pointer leaves the
    // variable unset, while an empty string sets it to nothing, which is a case of its own.
    struct Case {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        QStringList expected;
    };
    const QString o = QStringLiteral("Oboe"), oe = QStringLiteral("\u00d6l"), z = QStringLiteral("Zulu");
    // LC_ALL outranks LC_COLLATE, which outranks LANG: the third row sorts the Swedish way
    // although LANG is German. An empty LC_ALL counts as unset, so the fifth row falls through to
    // LANG. German places Ö with O, ahead of Zulu; Swedish places it after Z.
    const Case cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, {o, oe, z}},
        {"sv_SE.UTF-8", nullptr, nullptr, {o, z, oe}},
        {nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", {o, z, oe}},
        {nullptr, nullptr, "de_DE.UTF-8@euro", {o, oe, z}},
        {"", nullptr, "sv_SE", {o, z, oe}},
        // Code unit by code unit, ignoring case.
        {"C", nullptr, nullptr, {o, z, oe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcAll ? c.lcAll : c.lcCollate ? c.lcCollate : c.lang);
        // Each round sets or clears all three variables, so that no value from the previous round
        // or the surrounding environment decides the order.
        const auto set = [this](const char* name, const char* value) {
            if (value)
                home.setEnv(name, QString::fromLatin1(value));
            else
                home.unsetEnv(name);
        };
        set("LC_ALL", c.lcAll);
        set("LC_COLLATE", c.lcCollate);
        set("LANG", c.lang);
        // The file order Zulu, Öl, Oboe equals none of the expected orders, so a list left
        // unsorted fails in every row.
        SimHal& sim = open(R"({ "devices": [
            { "name": "Zulu", "uid": "z", "input": { "buffers": [1] } },
            { "name": "Öl",   "uid": "o", "input": { "buffers": [1] } },
            { "name": "Oboe", "uid": "b", "input": { "buffers": [1] } } ] })");
        EXPECT_EQ(namesOf(CA::devices(sim)), c.expected);
    }
}

TEST_F(SimDevices, BuiltInSet) {
    home.setEnv("LC_ALL", QStringLiteral("en_US.UTF-8"));
    // No device file is named here, which makes the HAL supply its built-in devices.
    SimHal sim(QString(), settingsPath());
    const std::vector<Dev> devs = CA::devices(sim);
    EXPECT_EQ(namesOf(devs),
              (QStringList{QStringLiteral("Built-in Microphone"), QStringLiteral("Built-in Speakers"),
                           QStringLiteral("Studio Aggregate"), QStringLiteral("Studio Interface"),
                           QStringLiteral("Vantaloop Studio"), QStringLiteral("Wireless Headset")}));
    // The indices used from here on are positions in the sorted name list above; adding or
    // renaming a built-in device shifts them.
    const Dev& vl = devs[4];
    EXPECT_EQ(vl.uid, QStringLiteral("VantaloopStudio_UID"));
    EXPECT_EQ(vl.transport, Transport::virtualDevice);
    EXPECT_EQ(vl.ins, 30);
    EXPECT_EQ(vl.outs, 30);
    // Channel numbers start at 1. The numbered labels begin at channel 7, after six named ones, so
    // channel 7 is number 1 and channel 30 is number 30 - 6 = 24.
    EXPECT_EQ(CA::name(sim, vl.id, Scope::input, 1), QStringLiteral("VL Mac L"));
    EXPECT_EQ(CA::name(sim, vl.id, Scope::output, 6), QStringLiteral("VL Aux R"));
    EXPECT_EQ(CA::name(sim, vl.id, Scope::input, 7), QStringLiteral("VL IN 1"));
    EXPECT_EQ(CA::name(sim, vl.id, Scope::output, 30), QStringLiteral("VL OUT 24"));
    EXPECT_EQ(devs[0].transport, Transport::builtIn);
    EXPECT_EQ(devs[3].transport, Transport::usb);
    EXPECT_EQ(devs[5].transport, Transport::bluetooth);

    const Dev& agg = devs[2];
    EXPECT_EQ(agg.transport, Transport::aggregate);
    const auto ins = CA::aggregateSources(sim, agg, Scope::input);
    ASSERT_TRUE(ins);
    // The layout must have one entry per channel of the aggregate. The check stops the test on a
    // mismatch, before the fixed indices below are used.
    ASSERT_EQ(std::int64_t(ins->size()), agg.ins);
    EXPECT_EQ((*ins)[0].dev, QStringLiteral("Built-in Microphone"));
    // Entries count from 0 but channels from 1. Index 5 holding the interface's channel 4 puts its
    // channel 1 at index 2, behind two entries of the device listed before it.
    EXPECT_EQ((*ins)[5].dev, QStringLiteral("Studio Interface"));
    EXPECT_EQ((*ins)[5].ch, 4);
    const auto outs = CA::aggregateSources(sim, agg, Scope::output);
    ASSERT_TRUE(outs);
    ASSERT_EQ(std::int64_t(outs->size()), agg.outs);
    EXPECT_EQ((*outs)[0].dev, QStringLiteral("Studio Interface"));
}

// The simulated set refuses two devices with one UID; a system's audio layer
// may still report them, as this set does for device 12.
class TwinUidSim : public SimHal {
public:
    using SimHal::SimHal;
    // Replaces one answer only: the UID of device 12, which the file gives as "copy", reads as
    // "two" and so collides with device 10. Other requests go to the simulated HAL unchanged.
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t& ioSize,
                             void* data) override {
        if (id != 12 || address.selector != Sel::deviceUID)
            return SimHal::getPropertyData(id, address, ioSize, data);
        QVariant* twin = new QVariant(QStringLiteral("two"));
        // The UID travels as a pointer to a heap-allocated QVariant. The pointer itself is copied
        // into data, so the size reported is that of a pointer, and this method does not free the
        // object.
        std::memcpy(data, &twin, sizeof(twin));
        ioSize = sizeof(twin);
        return 0;
    }
};

TEST_F(SimDevices, AggregateLayoutSkipsMissingSubDevicesAndTakesTheFirstOfDuplicateUids) {
    // The IDs are explicit because the expected layouts and TwinUidSim refer to them. %1 receives
    // the automatic aggregate's transport as a number, whereas the other aggregates spell theirs
    // as a four-character string.
    home.write(QStringLiteral("sim/devices.json"), QStringLiteral(R"({ "devices": [
        { "id": 10, "name": "Two In",  "uid": "two",  "input": { "buffers": [2] } },
        { "id": 11, "name": "Four In", "uid": "four", "input": { "buffers": [4] }, "output": { "buffers": [2] } },
        { "id": 12, "name": "Copy",    "uid": "copy", "input": { "buffers": [8] } },
        { "id": 13, "name": "Agg", "uid": "agg", "transport": "grup", "subdevices": ["gone", "two", "four"],
          "input": { "buffers": [6] }, "output": { "buffers": [2] } },
        { "id": 14, "name": "Auto", "uid": "auto", "transport": %1, "subdevices": ["four"],
          "output": { "buffers": [2] } },
        { "id": 15, "name": "Empty", "uid": "empty", "transport": "grup", "subdevices": [],
          "output": { "buffers": [2] } } ] })")
                                                       .arg(Transport::autoAggregate)
                                                       .toUtf8());
    TwinUidSim sim(devicesPath(), settingsPath());
    const std::vector<Dev> devs = CA::devices(sim);
    // Searches the list already fetched, so it adds no HAL calls to the counts below. An unknown
    // UID fails the test and yields a default Dev, which lets the remaining checks run.
    const auto find = [&](const char* uid) {
        for (const Dev& d : devs) {
            if (d.uid == QLatin1String(uid))
                return d;
        }
        ADD_FAILURE() << uid;
        return Dev{};
    };
    using Entries = std::vector<std::tuple<ObjectID, std::int64_t, QString>>;
    // Flattens a layout into tuples that can be compared and written as literals. It calls
    // value(), so it is meant for devices that do have a layout, even an empty one.
    const auto entries = [&](const Dev& d, FourCC scope) {
        Entries out;
        const auto sources = CA::aggregateSources(sim, d, scope);
        for (const AggregateSource& s : sources.value())
            out.emplace_back(s.id, s.ch, s.dev);
        return out;
    };
    const QString two = QStringLiteral("Two In"), four = QStringLiteral("Four In");
    // "gone" matches no device and takes up no channels. "two" is reported by devices 10 and 12,
    // and the first wins: picking 12 would give eight entries instead of two before those of
    // device 11.
    EXPECT_EQ(
        entries(find("agg"), Scope::input),
        (Entries{{10, 1, two}, {10, 2, two}, {11, 1, four}, {11, 2, four}, {11, 3, four}, {11, 4, four}}));
    // Device 10 has no output side, so the output layout starts directly with device 11.
    EXPECT_EQ(entries(find("agg"), Scope::output), (Entries{{11, 1, four}, {11, 2, four}}));
    EXPECT_EQ(find("auto").transport, Transport::autoAggregate);
    EXPECT_EQ(entries(find("auto"), Scope::output), (Entries{{11, 1, four}, {11, 2, four}}));
    // An aggregate without sub-devices has a layout with no entries, whereas a device that is no
    // aggregate, as checked next, has no layout at all.
    EXPECT_EQ(entries(find("empty"), Scope::output), Entries{});
    EXPECT_FALSE(CA::aggregateSources(sim, find("four"), Scope::input));

    // One composition read, every listed UID once, then per found sub-device
    // its stream configuration and its name.
    CountingHal counting(sim);
    CA::aggregateSources(counting, find("agg"), Scope::input);
    EXPECT_EQ(counting.counts(Sel::composition).reads, 1u);
    // All six devices are asked, since any of them may carry a listed UID.
    EXPECT_EQ(counting.counts(Sel::deviceUID).reads, 6u);
    EXPECT_EQ(counting.counts(Sel::streamConfig).sizeQueries, 2u);
    EXPECT_EQ(counting.counts(Sel::streamConfig).reads, 2u);
    EXPECT_EQ(counting.counts(Sel::name).reads, 2u);
    // The total rules out calls of other kinds. The 2 not covered above equals what listing the
    // devices costs in the next test, one size query and one read: 1 + 2 + 6 + 4 + 2 = 15.
    EXPECT_EQ(counting.counts().total(), 1u + 2u + 6u + 4u + 2u);
}

TEST_F(SimDevices, EnumerationCostsExactlyTheCostModel) {
    SimHal& sim = open(R"({ "devices": [
        { "name": "A", "uid": "a", "input": { "buffers": [2] } },
        { "name": "B", "uid": "b", "output": { "buffers": [2, 2] } },
        { "name": "C", "uid": "c" } ] })");
    CountingHal counting(sim);
    // C has no channels and is left out of the result, but that shows only after asking, so it
    // costs as much as the others and n stays 3.
    EXPECT_EQ(CA::devices(counting).size(), 2u);
    const std::size_t n = 3;
    EXPECT_EQ(counting.counts(Sel::devices).sizeQueries, 1u);
    EXPECT_EQ(counting.counts(Sel::devices).reads, 1u);
    EXPECT_EQ(counting.counts(Sel::name).reads, n);
    EXPECT_EQ(counting.counts(Sel::deviceUID).reads, n);
    EXPECT_EQ(counting.counts(Sel::streamConfig).sizeQueries, 2 * n);
    EXPECT_EQ(counting.counts(Sel::streamConfig).reads, 2 * n);
    EXPECT_EQ(counting.counts(Sel::transportType).reads, n);
    // Each device costs 7 calls: name, UID, transport, and a size query plus a read of the stream
    // configuration for each of two sides. With the 2 calls for the list, three devices make 2 + 7
    // * 3 = 23.
    EXPECT_EQ(counting.counts().total(), 2 + 7 * n);
}

TEST_F(SimDevices, IdsAreAssignedInFileOrderAroundExplicitOnes) {
    SimHal& sim = open(R"({ "devices": [
        { "uid": "p" }, { "id": 2, "uid": "q" }, { "uid": "r" }, { "id": 4, "uid": "s" }, { "uid": "t" } ] })");
    // Explicit IDs are reserved before any is handed out: r would follow p's 3 with 4, but s
    // claims 4 further down, so r gets 5 and t gets 6. The list keeps file order, not numeric
    // order.
    EXPECT_EQ(CA::allIDs(sim), (std::vector<ObjectID>{3, 2, 5, 4, 6}));
    EXPECT_EQ(CA::str(sim, 5, Sel::deviceUID), QStringLiteral("r"));
}

TEST_F(SimDevices, FailInjectionAndIcons) {
    home.write(QStringLiteral("sim/icons/usb.png"), "png");
    // A "fail" entry is a property's four-character code, optionally followed by a colon and a
    // scope. With a scope, only that side fails: "slay:inpt" spoils the input channel count and
    // "lchn:outp" the output labels, while their counterparts still read.
    SimHal& sim = open(R"({ "devices": [
        { "id": 20, "name": "Broken", "uid": "x", "manufacturer": "Acme Audio", "icon": "icons/usb.png",
          "input":  { "buffers": [2], "labels": ["In 1", "In 2"] },
          "output": { "buffers": [2], "labels": ["Out 1", "Out 2"] },
          "fail": ["lnam", "slay:inpt", "lchn:outp", "icon", "lmak:glob"] },
        { "id": 21, "name": "Fine", "uid": "y", "icon": "/abs/icon.png", "input": { "buffers": [1] } },
        { "id": 22, "name": "Plain", "uid": "z", "input": { "buffers": [1] } } ] })");
    const std::vector<Dev> devs = CA::devices(sim);
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_EQ(devs[0].id, 20u);
    EXPECT_EQ(devs[0].name, QString());
    EXPECT_EQ(devs[0].uid, QStringLiteral("x"));
    // A stream configuration that cannot be read counts as no channels. The device stays listed
    // because its output side still has two.
    EXPECT_EQ(devs[0].ins, 0);
    EXPECT_EQ(devs[0].outs, 2);
    EXPECT_EQ(CA::name(sim, 20, Scope::output, 1), QString());
    EXPECT_EQ(CA::name(sim, 20, Scope::input, 1), QStringLiteral("In 1"));
    EXPECT_EQ(CA::str(sim, 20, Sel::manufacturer), QString());
    // A failing property still exists; only reading it fails. Device 22 below differs in that it
    // has no icon property in the first place.
    EXPECT_TRUE(sim.hasProperty(20, {Sel::icon}));
    EXPECT_FALSE(CA::iconURL(sim, 20));

    EXPECT_EQ(CA::iconURL(sim, 21), QUrl::fromLocalFile(QStringLiteral("/abs/icon.png")));
    EXPECT_FALSE(CA::iconURL(sim, 22));
    EXPECT_FALSE(sim.hasProperty(22, {Sel::icon}));

    home.write(QStringLiteral("sim/devices.json"), R"({ "devices": [
        { "id": 20, "name": "Icon", "uid": "x", "icon": "icons/usb.png", "input": { "buffers": [1] } } ] })");
    SimHal reread(devicesPath(), settingsPath());
    // A relative icon path starts from the folder of the device file, so icons/usb.png becomes
    // sim/icons/usb.png in the test's home. Device 21 above shows an absolute path kept as it is.
    EXPECT_EQ(CA::iconURL(reread, 20), QUrl::fromLocalFile(home.file(QStringLiteral("sim/icons/usb.png"))));
}

} // namespace
