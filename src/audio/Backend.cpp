/*
 * Turns QVIO_AUDIO into an open backend, a description of one, or an error. The public functions
 * that look at the request all read it through wanted(), so they agree on what was asked for. JACK
 * and PipeWire live in libraries that are loaded on first need and kept; the simulated set is
 * built in. A backend asked for by name is opened even without its server, while the automatic
 * choice tries PipeWire, then JACK, and takes a server that answers before it settles for the
 * simulated set.
 */
#include "audio/Backend.h"

#include "audio/JackModule.h"
#include "audio/PipeWireModule.h"
#include "audio/sim/SimHal.h"
#include "platform/StateFolder.h"

#include <QUrl>
#include <type_traits>

#if defined(QVIO_WITH_JACK) || defined(QVIO_WITH_PIPEWIRE)
#include "platform/ModulePath.h"

#include <QLibrary>
#endif
#ifdef QVIO_WITH_JACK
#include "audio/JackSocket.h"
#endif

namespace {

// Unknown is kept apart from Any, so that a mistyped name becomes an error and not an automatic
// choice.
enum class Wanted { Any, Sim, Jack, PipeWire, Unknown };

// Hands back the trimmed text in raw with its case kept, for the error message, while the
// comparison ignores case: " JACK " gives Jack. An unset, empty or blank variable means Any.
Wanted wanted(QString& raw) {
    raw = qEnvironmentVariable("QVIO_AUDIO").trimmed();
    const QString v = raw.toLower();
    if (v.isEmpty())
        return Wanted::Any;
    if (v == QLatin1String("sim") || v == QLatin1String("simulated"))
        return Wanted::Sim;
    if (v == QLatin1String("jack"))
        return Wanted::Jack;
    if (v == QLatin1String("pipewire"))
        return Wanted::PipeWire;
    return Wanted::Unknown;
}

QString unknownBackend(const QString& raw) {
    return QStringLiteral("unknown audio backend '%1' (QVIO_AUDIO or --audio=: use sim, jack or pipewire)")
        .arg(raw);
}

[[maybe_unused]] QString noJack() {
    return QStringLiteral("this build has no JACK support (built without libjack)");
}

[[maybe_unused]] QString noPipeWire() {
    return QStringLiteral("this build has no PipeWire support (built without libpipewire)");
}

AudioBackend openSimulated() {
    return {SimHal::fromEnvironment(), QStringLiteral("simulated"), {}};
}

#if defined(QVIO_WITH_JACK) || defined(QVIO_WITH_PIPEWIRE)
// A backend module's two entry points, which have the same shape for every backend.
struct LoadedBackend {
    // Either both pointers are set and error is empty, or both are null and error says why.
    // Callers rely on this and test only one of them.
    Hal* (*open)(bool requireServer) = nullptr;
    bool (*serverAnswers)() = nullptr;
    QString error;
};

// Loaded once, on first need, and kept for the life of the process: the
// backend's code must outlive every object it made.
LoadedBackend loadBackend(const char* fileName, const char* openEntry, const char* answersEntry,
                          const char* what) {
    LoadedBackend b;
    // Going out of scope does not unload a QLibrary, so the resolved pointers stay valid after
    // this function returns.
    QLibrary library(ModulePath::of(QLatin1String(fileName)));
    b.open = reinterpret_cast<decltype(b.open)>(library.resolve(openEntry));
    b.serverAnswers = reinterpret_cast<decltype(b.serverAnswers)>(library.resolve(answersEntry));
    // A library lacking one of the entries is treated like one that did not load: both pointers
    // are cleared, so nobody uses half a backend.
    if (!b.open || !b.serverAnswers) {
        b = {};
        b.error = QStringLiteral("the %1 backend could not be loaded: %2")
                      .arg(QLatin1String(what), library.errorString());
    }
    return b;
}
#endif

#ifdef QVIO_WITH_JACK
const LoadedBackend& jackModule() {
    static_assert(std::is_same_v<decltype(LoadedBackend::open), JackModule::Open>);
    // A static local is initialized once, even with several threads calling. A failed load is
    // remembered too and is not tried again.
    static const LoadedBackend loaded =
        loadBackend(JackModule::fileName, JackModule::openEntry, JackModule::serverAnswersEntry, "JACK");
    return loaded;
}
#endif

#ifdef QVIO_WITH_PIPEWIRE
const LoadedBackend& pipeWireModule() {
    static_assert(std::is_same_v<decltype(LoadedBackend::open), PipeWireModule::Open>);
    static const LoadedBackend loaded = loadBackend(PipeWireModule::fileName, PipeWireModule::openEntry,
                                                    PipeWireModule::serverAnswersEntry, "PipeWire");
    return loaded;
}
#endif

} // namespace

AudioBackend openAudioBackend() {
    QString raw;
    switch (wanted(raw)) {
    case Wanted::Unknown:
        return {nullptr, {}, unknownBackend(raw)};
    case Wanted::Sim:
        return openSimulated();
    case Wanted::Jack:
#ifdef QVIO_WITH_JACK
        // Asked for by name: run on it even while its server is away; the
        // backend finds the server once it starts.
        if (const LoadedBackend& jack = jackModule(); jack.open)
            return {std::unique_ptr<Hal>(jack.open(false)), QStringLiteral("jack"), {}};
        return {nullptr, {}, jackModule().error};
#else
        return {nullptr, {}, noJack()};
#endif
    case Wanted::PipeWire:
#ifdef QVIO_WITH_PIPEWIRE
        if (const LoadedBackend& pipewire = pipeWireModule(); pipewire.open)
            return {std::unique_ptr<Hal>(pipewire.open(false)), QStringLiteral("pipewire"), {}};
        return {nullptr, {}, pipeWireModule().error};
#else
        return {nullptr, {}, noPipeWire()};
#endif
    case Wanted::Any:
        break;
    }
    // Without a socket no server can answer, and no library is loaded just to hear that.
#ifdef QVIO_WITH_PIPEWIRE
    if (!PipeWireModule::socketPath().isEmpty() && pipeWireModule().open) {
        // Null is no error here: the search goes on to JACK and then to the simulated set.
        if (std::unique_ptr<Hal> pipewire{pipeWireModule().open(true)})
            return {std::move(pipewire), QStringLiteral("pipewire"), {}};
    }
#endif
#ifdef QVIO_WITH_JACK
    if (JackSocket::mayHaveServer(JackModule::serverName()) && jackModule().open) {
        if (std::unique_ptr<Hal> jack{jackModule().open(true)})
            return {std::move(jack), QStringLiteral("jack"), {}};
    }
#endif
    return openSimulated();
}

// Follows the same order as openAudioBackend but asks whether a server answers instead of making a
// Hal. A change to the order in one has to be made in the other, or the help will name a backend
// that is not the one opened.
AudioBackendChoice chooseAudioBackend() {
    QString raw;
    const Wanted w = wanted(raw);
    if (w == Wanted::Unknown)
        return {{}, {}, unknownBackend(raw)};
#ifdef QVIO_WITH_PIPEWIRE
    // A module that fails to load is an error only when it was asked for by name; under Any it
    // just counts as giving no answer.
    if (w == Wanted::PipeWire && !pipeWireModule().error.isEmpty())
        return {{}, {}, pipeWireModule().error};
    const auto pipeWireAnswers = [] {
        // The order matters: without a socket the module is never loaded, and the pointer is
        // tested before the call because it is null after a failed load.
        return !PipeWireModule::socketPath().isEmpty() && pipeWireModule().serverAnswers &&
               pipeWireModule().serverAnswers();
    };
    if (w == Wanted::PipeWire || (w == Wanted::Any && pipeWireAnswers()))
        return {QStringLiteral("pipewire"),
                QStringLiteral("pipewire (server \"%1\")").arg(PipeWireModule::remoteName()),
                {}};
#else
    if (w == Wanted::PipeWire)
        return {{}, {}, noPipeWire()};
#endif
#ifdef QVIO_WITH_JACK
    const auto serverAnswers = [] {
        return JackSocket::mayHaveServer(JackModule::serverName()) && jackModule().serverAnswers &&
               jackModule().serverAnswers();
    };
    if (w == Wanted::Jack && !jackModule().error.isEmpty())
        return {{}, {}, jackModule().error};
    // Asked for by name, JACK is reported without asking its server, just as openAudioBackend
    // opens it while the server is away.
    if (w == Wanted::Jack || (w == Wanted::Any && serverAnswers())) {
        const QString server = JackModule::serverName();
        return {QStringLiteral("jack"), QStringLiteral("jack (server \"%1\")").arg(server), {}};
    }
#else
    if (w == Wanted::Jack)
        return {{}, {}, noJack()};
#endif
    return {QStringLiteral("simulated"), QStringLiteral("simulated device set"), {}};
}

QString audioServersLockPath(const QString& role) {
    const auto encoded = [](const QString& name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(name));
    };
    // Encoding keeps a slash in a server name from splitting the path: "studio/a" becomes
    // "studio%2Fa". The three values go into one arg call, which replaces them in a single pass;
    // chained calls could take the "%2" of an encoded name for a placeholder.
    return stateFolder() +
           QStringLiteral("/%1-jack-%2-pipewire-%3.lock")
               .arg(role, encoded(JackModule::serverName()), encoded(PipeWireModule::remoteName()));
}

QString audioBackendRequestError() {
    QString raw;
    switch (wanted(raw)) {
    case Wanted::Unknown:
        return unknownBackend(raw);
    case Wanted::Jack:
#ifdef QVIO_WITH_JACK
        // Loads the module, if that has not happened yet, to learn whether it can be used. The
        // text is empty when it loaded, even if no server is running.
        return jackModule().error;
#else
        return noJack();
#endif
    case Wanted::PipeWire:
#ifdef QVIO_WITH_PIPEWIRE
        return pipeWireModule().error;
#else
        return noPipeWire();
#endif
    default:
        return {};
    }
}
