/*
 * Builds a fixed set of six simulated devices in code, with no file or hardware behind it. Each
 * device is filled in as a local and copied into the vector, so the locals stay readable
 * afterwards; the aggregate at the end relies on that to take its members' UIDs. Ids and UIDs are
 * written out by hand and must stay distinct within the set.
 */
#include "audio/sim/BuiltInDevices.h"

namespace {

// Gives 30 labels for one side: six fixed names, the same for input and output, then 24 numbered
// ones that differ by prefix. Channel 7 is thus "VL IN 1" or "VL OUT 1", and channel 30 ends in
// 24.
DriverLabels vantaloopLabels(bool isInput) {
    QStringList labels{QStringLiteral("VL Mac L"), QStringLiteral("VL Mac R"), QStringLiteral("VL Talkback"),
                       QStringLiteral("VL Click"), QStringLiteral("VL Aux L"), QStringLiteral("VL Aux R")};
    const QString prefix = isInput ? QStringLiteral("VL IN %1") : QStringLiteral("VL OUT %1");
    for (int i = 1; i <= 24; ++i)
        labels << prefix.arg(i);
    return DriverLabels(labels);
}

} // namespace

std::vector<SimDevice> builtInDevices() {
    std::vector<SimDevice> set;

    SimDevice mic;
    mic.id = 38;
    mic.name = QStringLiteral("Built-in Microphone");
    mic.uid = QStringLiteral("BuiltInMicrophoneDevice");
    mic.manufacturer = QStringLiteral("Generic");
    mic.transport = Transport::builtIn;
    mic.input = {{2}, {QStringLiteral("Front Left"), QStringLiteral("Front Right")}};
    set.push_back(mic);

    SimDevice speakers;
    speakers.id = 45;
    speakers.name = QStringLiteral("Built-in Speakers");
    speakers.uid = QStringLiteral("BuiltInSpeakerDevice");
    speakers.manufacturer = QStringLiteral("Generic");
    speakers.transport = Transport::builtIn;
    speakers.output = {{2}, {QStringLiteral("Left"), QStringLiteral("Right")}};
    set.push_back(speakers);

    SimDevice usb;
    usb.id = 52;
    usb.name = QStringLiteral("Studio Interface");
    usb.uid = QStringLiteral("usb-acme-studio-01");
    usb.manufacturer = QStringLiteral("Acme Audio");
    usb.transport = Transport::usb;
    usb.input = {{2, 2},
                 {QStringLiteral("Mic 1"), QStringLiteral("Mic 2"), QStringLiteral("Line 3"),
                  QStringLiteral("Line 4")}};
    usb.output = {{2, 2},
                  {QStringLiteral("Main L"), QStringLiteral("Main R"), QStringLiteral("Phones L"),
                   QStringLiteral("Phones R")}};
    set.push_back(usb);

    SimDevice headset;
    headset.id = 60;
    headset.name = QStringLiteral("Wireless Headset");
    headset.uid = QStringLiteral("bt-00-1A-7D-DA-71-13");
    headset.manufacturer = QStringLiteral("Generic");
    headset.transport = Transport::bluetooth;
    headset.input = {{1}, {QStringLiteral("Mic")}};
    headset.output = {{2}, {QStringLiteral("Left"), QStringLiteral("Right")}};
    set.push_back(headset);

    SimDevice vantaloop;
    vantaloop.id = 67;
    vantaloop.name = QStringLiteral("Vantaloop Studio");
    vantaloop.uid = QStringLiteral("VantaloopStudio_UID");
    vantaloop.manufacturer = QStringLiteral("Vantaloop");
    vantaloop.transport = Transport::virtualDevice;
    // The single buffer's 30 channels match the 6 + 24 labels made above; change both together.
    vantaloop.input = {{30}, vantaloopLabels(true)};
    vantaloop.output = {{30}, vantaloopLabels(false)};
    set.push_back(vantaloop);

    // Its stream configuration is its sub-devices' buffers, in composition order;
    // an aggregate's own channels carry no driver labels.
    SimDevice aggregate;
    aggregate.id = 74;
    aggregate.name = QStringLiteral("Studio Aggregate");
    aggregate.uid = QStringLiteral("aggregate-studio-01");
    aggregate.manufacturer = QStringLiteral("Generic");
    aggregate.transport = Transport::aggregate;
    // Input is the microphone's {2} followed by the interface's {2, 2}. Output is the interface's
    // {2, 2} alone, since the microphone has no output side. A change to either device's buffers
    // has to be repeated here.
    aggregate.input = {{2, 2, 2}, {}};
    aggregate.output = {{2, 2}, {}};
    // Listed in the order the buffers above were joined.
    aggregate.subdevices = QStringList{mic.uid, usb.uid};
    set.push_back(aggregate);

    return set;
}
