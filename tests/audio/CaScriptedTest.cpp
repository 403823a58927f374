/*
 * Checks how the CA functions turn raw HAL replies into device lists, channel counts, strings,
 * icons and aggregate sources. Each test scripts the replies of a ScriptedHal by object, selector
 * and scope, calls a CA function and compares the result; several also look at the recorded calls
 * to see what was asked and in which order. Reported size, status and delivered data can be set
 * apart from each other, so a reply may contradict itself. Scripting comes before the call, and
 * overrides of size or status come after the data they apply to.
 */
#include "ScriptedHal.h"
#include "SimFixture.h"
#include "audio/CA.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A plain device with a name, a UID and the given channel counts on one buffer each.
void addDevice(ScriptedHal& hal, ObjectID id, const QString& name, std::uint32_t ins, std::uint32_t outs,
               FourCC transport = Transport::usb) {
    hal.ref(id, Sel::name, QVariant(name));
    // The UID follows from the id, so device 5 is "uid-5"; the composition test refers to it by
    // that text.
    hal.ref(id, Sel::deviceUID, QVariant(QStringLiteral("uid-%1").arg(id)));
    // A count of 0 gives a list without buffers, not one buffer with no channels.
    hal.bytes(id, Sel::streamConfig, Scope::input,
              bufferListBytes(ins ? std::vector<std::uint32_t>{ins} : std::vector<std::uint32_t>{}));
    hal.bytes(id, Sel::streamConfig, Scope::output,
              bufferListBytes(outs ? std::vector<std::uint32_t>{outs} : std::vector<std::uint32_t>{}));
    // The code travels as its four bytes in the machine's own order, and QByteArray copies them,
    // so the parameter may go out of scope afterwards.
    hal.bytes(id, Sel::transportType, Scope::global,
              QByteArray(reinterpret_cast<const char*>(&transport), 4));
}

TEST(CaScripted, DeviceListLengthComesFromTheSizeQueryAlone) {
    struct Case {
        const char* what;
        std::uint32_t reportedSize;
        OSStatus sizeStatus;
        std::vector<ObjectID> filled; // what the read delivers
        std::vector<ObjectID> expected;
    };
    // The length is the reported size divided by 4 and rounded down: 10 bytes make 2 ids and 3
    // bytes make none. With 12 bytes promised and one id delivered the list still has 3 entries,
    // the untouched ones being 0. A failed size status changes nothing as long as a size is there.
    const Case cases[] = {
        {"nothing reported", 0, 0, {}, {}},
        {"fewer than 4 bytes", 3, 0, {7}, {}},
        {"remainder dropped", 10, 0, {7, 8, 9}, {7, 8}},
        {"read fills fewer ids than promised", 12, 0, {7}, {7, 0, 0}},
        {"size status is not examined", 8, HalError::unspecified, {7, 8}, {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHal hal;
        hal.ids(c.filled);
        hal.at(kSystemObject, Sel::devices).size = c.reportedSize;
        hal.at(kSystemObject, Sel::devices).sizeStatus = c.sizeStatus;
        EXPECT_EQ(CA::allIDs(hal), c.expected);
        // The read is never offered more than the list holds.
        for (const ScriptedHal::Call& call : hal.calls) {
            // Offering more room than the list holds would let the HAL write past its end; with 10
            // bytes reported the read may ask for 8.
            if (call.kind == 'r') {
                EXPECT_EQ(call.size, c.expected.size() * sizeof(ObjectID));
            }
        }
    }
}

TEST(CaScripted, ShortListAndUnfilledIdsGiveNoDevices) {
    ScriptedHal hal;
    hal.ids({5});
    // Three ids are promised and one arrives, so the list is 5, 0, 0; the zeros must not turn up
    // as devices.
    hal.at(kSystemObject, Sel::devices).size = 3 * sizeof(ObjectID);
    addDevice(hal, 5, QStringLiteral("Interface"), 2, 2);
    const std::vector<Dev> devs = CA::devices(hal);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].id, 5u);

    ScriptedHal tiny;
    tiny.ids({5});
    // Two bytes hold no whole id, so device 5 stays out although it is fully scripted.
    tiny.at(kSystemObject, Sel::devices).size = 2;
    addDevice(tiny, 5, QStringLiteral("Interface"), 2, 2);
    EXPECT_TRUE(CA::devices(tiny).empty());
}

TEST(CaScripted, ChannelsAddUpEveryBufferInsideTheReportedSize) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<std::uint32_t> reportedSize; // default: the bytes' size
        std::int64_t expected;
    };
    // The count sits in the first four bytes of the list. Overwriting it leaves the two real
    // buffers in place, so the sum must stop at the end of the data: 3 + 4 = 7.
    QByteArray lying = bufferListBytes({3, 4});
    const std::uint32_t claimed = 1000;
    std::memcpy(lying.data(), &claimed, sizeof(claimed)); // promises far more buffers than it holds
    // 32768 + 32767 + 1 = 65536 is still accepted, and one more gives 0. 0xFFFFFFFF + 2 would wrap
    // to 1 in 32 bits and pass for a mono device, which is why the sum needs 64 bits.
    const Case cases[] = {
        {"three buffers", bufferListBytes({2, 2, 1}), {}, 5},
        {"empty buffer list", bufferListBytes({}), {}, 0},
        {"count beyond the buffer", lying, {}, 7},
        {"shorter than the count field", QByteArray(2, '\1'), {}, 0},
        {"size 0", bufferListBytes({2}), 0u, 0},
        {"the most channels a side may have", bufferListBytes({32768, 32767, 1}), {}, CA::maxChannels},
        // Summed in 64 bits, not wrapped into a small count; beyond the most a side may have it is a fault.
        {"one channel too many", bufferListBytes({std::uint32_t(CA::maxChannels), 1}), {}, 0},
        {"large channel counts", bufferListBytes({0xFFFFFFFFu, 0xFFFFFFFFu}), {}, 0},
        {"a count that wraps 32 bits", bufferListBytes({0xFFFFFFFFu, 2}), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHal hal;
        hal.bytes(9, Sel::streamConfig, Scope::input, c.bytes);
        // An empty optional keeps the size of the bytes, while 0 is a real override: the data is
        // there but is reported as having no length.
        if (c.reportedSize)
            hal.at(9, Sel::streamConfig, Scope::input).size = *c.reportedSize;
        EXPECT_EQ(CA::chans(hal, 9, Scope::input), c.expected);
    }
}

// A side beyond the most channels a side may have is a fault of that side:
// the device keeps its other side, and the fault is told once.
TEST(CaScripted, ASideBeyondTheCeilingIsToldOnceAndLeavesTheOtherSide) {
    ScriptedHal hal;
    hal.ids({5});
    addDevice(hal, 5, QStringLiteral("Huge"), 1000000000u, 2);
    // The capture has to begin before the first listing, since that is the one that prints the
    // message.
    StderrCapture err;
    // Devices are listed again and again in a running program; three rounds show that the message
    // does not come back while the result stays the same.
    for (int i = 0; i < 3; ++i) {
        const std::vector<Dev> devs = CA::devices(hal);
        ASSERT_EQ(devs.size(), 1u);
        EXPECT_EQ(devs[0].ins, 0);
        EXPECT_EQ(devs[0].outs, 2);
    }
    const QString text = err.text();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Huge\" reports 1000000000 channels"))) << text.toStdString();
}

TEST(CaScripted, ChannelFailuresGiveZero) {
    ScriptedHal hal;
    hal.bytes(9, Sel::streamConfig, Scope::input, bufferListBytes({2}));
    // The data itself is good here, so a 0 can come only from the failed status.
    hal.at(9, Sel::streamConfig, Scope::input).sizeStatus = HalError::unspecified;
    EXPECT_EQ(CA::chans(hal, 9, Scope::input), 0);
    ASSERT_EQ(hal.calls.size(), 1u); // no read after a failed size query

    ScriptedHal readFails;
    readFails.bytes(9, Sel::streamConfig, Scope::output, bufferListBytes({2}));
    readFails.at(9, Sel::streamConfig, Scope::output).readStatus = HalError::unspecified;
    EXPECT_EQ(CA::chans(readFails, 9, Scope::output), 0);
}

TEST(CaScripted, StringReads) {
    ScriptedHal hal;
    hal.ref(3, Sel::name, QVariant(QStringLiteral("Interface")));
    EXPECT_EQ(CA::str(hal, 3, Sel::name), QStringLiteral("Interface"));
    // A string takes a single read of one pointer-sized reference, with no size query before it.
    ASSERT_EQ(hal.calls.size(), 1u);
    EXPECT_EQ(hal.calls[0].address.scope, Scope::global);
    EXPECT_EQ(hal.calls[0].address.element, 0u);
    EXPECT_EQ(hal.calls[0].size, sizeof(void*));

    // Four ways to have no string: a successful read without a reference, a value of another type,
    // a failed status beside a valid string, and an unknown object. The comparison treats null and
    // empty strings as equal, so it does not tell which of the two comes back.
    hal.ref(3, Sel::deviceUID, std::nullopt); // success, but no string
    EXPECT_EQ(CA::str(hal, 3, Sel::deviceUID), QString());
    hal.ref(3, Sel::manufacturer, QVariant(42)); // not a string
    EXPECT_EQ(CA::str(hal, 3, Sel::manufacturer), QString());
    hal.ref(3, Sel::name, QVariant(QStringLiteral("x")));
    hal.at(3, Sel::name).readStatus = HalError::unspecified;
    EXPECT_EQ(CA::str(hal, 3, Sel::name), QString());
    EXPECT_EQ(CA::str(hal, 4, Sel::name), QString()); // no such object
}

TEST(CaScripted, TransportIgnoresTheStatus) {
    ScriptedHal hal;
    // Nothing is scripted for this object, and the caller sees a plain 0 with no sign of an error.
    // The code has to cope with 0 as a transport, as the last test does.
    EXPECT_EQ(CA::u32(hal, 3, Sel::transportType), 0u);
    const FourCC usb = Transport::usb;
    hal.bytes(3, Sel::transportType, Scope::global, QByteArray(reinterpret_cast<const char*>(&usb), 4));
    EXPECT_EQ(CA::u32(hal, 3, Sel::transportType), Transport::usb);
}

TEST(CaScripted, ChannelLabelsAddressTheChannelElement) {
    ScriptedHal hal;
    hal.ref(3, Sel::elementName, QVariant(QStringLiteral("Mic 1")), Scope::input, 1);
    EXPECT_EQ(CA::name(hal, 3, Scope::input, 1), QStringLiteral("Mic 1"));
    // The label was scripted for the input side alone; finding it here would mean that the scope
    // was dropped from the address.
    EXPECT_EQ(CA::name(hal, 3, Scope::output, 1), QString());
    EXPECT_EQ(hal.calls[0].address.element, 1u);
    EXPECT_EQ(hal.calls[0].address.scope, Scope::input);
}

TEST(CaScripted, WritesPassTheTextUnchangedAndReturnTheStatus) {
    ScriptedHal hal;
    EXPECT_EQ(CA::setName(hal, 3, Scope::output, 2, QString()), 0);
    // The optional tells a write of an empty text from no write at all.
    ASSERT_TRUE(hal.written);
    EXPECT_TRUE(hal.written->isEmpty());
    EXPECT_EQ(hal.calls.back().address.element, 2u);
    EXPECT_EQ(hal.calls.back().address.scope, Scope::output);

    hal.writeStatus = HalError::unknownProperty;
    // Surrounding spaces survive, and the HAL's own status comes back even though it is an error.
    EXPECT_EQ(CA::setName(hal, 3, Scope::output, 2, QStringLiteral("  Kick  ")), HalError::unknownProperty);
    EXPECT_EQ(*hal.written, QStringLiteral("  Kick  "));
    for (const ScriptedHal::Call& call : hal.calls)
        EXPECT_EQ(call.kind, 'w'); // neither tested for presence nor settability first
}

TEST(CaScripted, IconAsksFirstAndReadsOnlyWhenPresent) {
    ScriptedHal hal;
    EXPECT_FALSE(CA::iconURL(hal, 3));
    // One call of kind 'h', the presence question, and no read after it: a device without an icon
    // costs a single query.
    ASSERT_EQ(hal.calls.size(), 1u);
    EXPECT_EQ(hal.calls[0].kind, 'h');

    hal.ref(3, Sel::icon, QVariant(QUrl::fromLocalFile(QStringLiteral("/icons/a.png"))));
    EXPECT_EQ(CA::iconURL(hal, 3), QUrl::fromLocalFile(QStringLiteral("/icons/a.png")));
    // The property is still present but its read now yields no reference, which must count as no
    // icon too.
    hal.ref(3, Sel::icon, std::nullopt);
    EXPECT_FALSE(CA::iconURL(hal, 3));
}

TEST(CaScripted, CompositionShapes) {
    const auto sub = [](const QString& uid) { return QVariant(QVariantMap{{QStringLiteral("uid"), uid}}); };
    struct Case {
        const char* what;
        std::optional<QVariant> composition;
        std::optional<std::size_t> expected; // nullopt: absent
    };
    // An absent result and an empty one differ: a malformed composition gives nullopt, a valid one
    // without subdevices gives 0 sources. One element that is no dictionary spoils the whole list,
    // whereas a dictionary with an unusable uid drops out alone, leaving the two input channels of
    // "uid-5".
    const Case cases[] = {
        {"no reference", std::nullopt, std::nullopt},
        {"not a dictionary", QVariant(QVariantList{}), std::nullopt},
        {"no subdevices", QVariant(QVariantMap{{QStringLiteral("uid"), QStringLiteral("agg")}}),
         std::nullopt},
        {"subdevices not a list", QVariant(QVariantMap{{QStringLiteral("subdevices"), QStringLiteral("x")}}),
         std::nullopt},
        {"one element not a dictionary",
         QVariant(QVariantMap{{QStringLiteral("subdevices"), QVariantList{sub(QStringLiteral("uid-5")), 7}}}),
         std::nullopt},
        {"empty list", QVariant(QVariantMap{{QStringLiteral("subdevices"), QVariantList{}}}), 0},
        {"uid not a string is skipped",
         QVariant(
             QVariantMap{{QStringLiteral("subdevices"), QVariantList{QVariantMap{{QStringLiteral("uid"), 5}},
                                                                     sub(QStringLiteral("uid-5"))}}}),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHal hal;
        hal.ids({5, 6});
        addDevice(hal, 5, QStringLiteral("Mic"), 2, 0);
        addDevice(hal, 6, QStringLiteral("Aggregate"), 2, 0, Transport::aggregate);
        hal.ref(6, Sel::composition, c.composition);
        // Built by hand to match device 6 as scripted above, so the composition is the one thing
        // that varies between cases.
        const Dev agg{6, QStringLiteral("Aggregate"), QStringLiteral("uid-6"), 2, 0, Transport::aggregate};
        const auto sources = CA::aggregateSources(hal, agg, Scope::input);
        // Presence is asserted first, so the size below is compared only when both sides have a
        // value.
        ASSERT_EQ(sources.has_value(), c.expected.has_value());
        if (sources) {
            EXPECT_EQ(sources->size(), *c.expected);
        }
    }
}

TEST(CaScripted, PlainDevicesAreNotAggregatesWithoutAnyHalCall) {
    ScriptedHal hal;
    // The 0 is what an unreadable transport yields, and it counts as a plain device. The decision
    // rests on the transport in the Dev alone, so the HAL must record no call.
    for (FourCC t : {Transport::usb, Transport::builtIn, Transport::virtualDevice, FourCC(0)}) {
        const Dev d{6, QStringLiteral("Interface"), QStringLiteral("uid-6"), 2, 2, t};
        EXPECT_FALSE(CA::aggregateSources(hal, d, Scope::input));
    }
    EXPECT_TRUE(hal.calls.empty());
}

} // namespace
