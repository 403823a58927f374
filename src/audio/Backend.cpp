#include "audio/Backend.h"

#include "audio/sim/SimHal.h"

AudioBackend openAudioBackend() {
    // The simulated set is the backend when no other is chosen; further
    // backends are picked here before falling back to it.
    return {SimHal::fromEnvironment(), QStringLiteral("simulated")};
}
