#include "audio/Backend.h"

AudioBackend openAudioBackend() {
    return {};
}
