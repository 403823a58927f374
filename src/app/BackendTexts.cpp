/*
 * Chooses between two fixed pairs of user-facing texts by comparing the backend's name. The pairs
 * are namespace-scope objects that may be set up during static initialisation, so backendTexts()
 * should not be called from another file's static initialiser.
 */
#include "app/BackendTexts.h"

namespace {

// On a JACK server (jackd2, or PipeWire through its JACK layer or natively) a
// label is the port's pretty-name, which only some programs show.
const BackendTexts kServer{
    QStringLiteral("Labels are saved on this computer and appear in programs that show port labels: Ardour, "
                   "QjackCtl, Patchage. Clear a label to bring back the driver's original."),
    QStringLiteral(
        "Renames the input and output channel labels of any audio interface on this computer, from "
        "hardware interfaces like a PreSonus Quantum to virtual devices like a loopback. Your labels "
        "are saved on this computer and show up in every program that shows port labels, including "
        "Ardour, QjackCtl and Patchage. Clear a label to bring back the driver's original."),
};

// The About paragraph differs from the server one only in the sentence on where labels show up;
// shared wording has to be changed in both.
const BackendTexts kSimulated{
    QStringLiteral("Labels are saved on this computer and appear in every program that reads the simulated "
                   "devices. Clear a label to bring back the driver's original."),
    QStringLiteral(
        "Renames the input and output channel labels of any audio interface on this computer, from "
        "hardware interfaces like a PreSonus Quantum to virtual devices like a loopback. Your labels "
        "are saved on this computer and show up in every program that reads the simulated devices. "
        "Clear a label to bring back the driver's original."),
};

} // namespace

// The match is exact and case-sensitive, so "JACK" gets the simulated texts.
BackendTexts backendTexts(const QString& backendName) {
    if (backendName == QLatin1String("jack") || backendName == QLatin1String("pipewire"))
        return kServer;
    return kSimulated;
}
