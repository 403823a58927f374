/*
 * Exports C-linkage entry points that create the JACK backend or probe for a server.
 */
#include "audio/JackModule.h"
#include "audio/jack/JackHal.h"

#include <QtGlobal>
#include <memory>
#include <type_traits>

// The loader looks these up by the names in JackModule.

extern "C" Q_DECL_EXPORT Hal* qvio_jack_open(bool requireServer) {
    // A name lookup cannot check the signature, so a mismatch stops the build here.
    static_assert(std::is_same_v<decltype(&qvio_jack_open), JackModule::Open>);
    auto hal = std::make_unique<JackHal>();
    if (requireServer && !hal->connected())
        return nullptr;
    // The caller owns the returned object.
    return hal.release();
}

extern "C" Q_DECL_EXPORT bool qvio_jack_server_answers() {
    static_assert(std::is_same_v<decltype(&qvio_jack_server_answers), JackModule::ServerAnswers>);
    return JackHal::serverAnswers();
}
