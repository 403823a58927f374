/*
 * Two C-linkage functions let a loader open a PipeWire Hal or ask whether a server answers; each
 * checks its own signature against PipeWireModule at compile time.
 */
#include "audio/PipeWireModule.h"
#include "audio/pipewire/PipeWireHal.h"

#include <QtGlobal>
#include <memory>
#include <type_traits>

// The loader looks these up by the names in PipeWireModule.

extern "C" Q_DECL_EXPORT Hal* qvio_pipewire_open(bool requireServer) {
    static_assert(std::is_same_v<decltype(&qvio_pipewire_open), PipeWireModule::Open>);
    auto hal = std::make_unique<PipeWireHal>();
    if (requireServer && !hal->connected())
        return nullptr;
    // The caller owns the object from here; on the null return above, hal destroys it.
    return hal.release();
}

extern "C" Q_DECL_EXPORT bool qvio_pipewire_server_answers() {
    static_assert(std::is_same_v<decltype(&qvio_pipewire_server_answers), PipeWireModule::ServerAnswers>);
    return PipeWireHal::serverAnswers();
}
