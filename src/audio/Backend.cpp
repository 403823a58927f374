#include "audio/Backend.h"

#include "audio/sim/SimHal.h"

#ifdef QVIO_WITH_JACK
#include "audio/JackModule.h"
#include "audio/JackSocket.h"
#include "platform/ModulePath.h"

#include <QLibrary>
#endif

namespace {

enum class Wanted { Any, Sim, Jack, Unknown };

Wanted wanted(QString& raw) {
    raw = qEnvironmentVariable("QVIO_AUDIO").trimmed();
    const QString v = raw.toLower();
    if (v.isEmpty())
        return Wanted::Any;
    if (v == QLatin1String("sim") || v == QLatin1String("simulated"))
        return Wanted::Sim;
    if (v == QLatin1String("jack"))
        return Wanted::Jack;
    return Wanted::Unknown;
}

QString unknownBackend(const QString& raw) {
    return QStringLiteral("unknown audio backend '%1' (QVIO_AUDIO or --audio=: use sim or jack)").arg(raw);
}

[[maybe_unused]] QString noJack() {
    return QStringLiteral("this build has no JACK support (built without libjack)");
}

AudioBackend openSimulated() {
    return {SimHal::fromEnvironment(), QStringLiteral("simulated"), {}};
}

#ifdef QVIO_WITH_JACK
struct LoadedJack {
    JackModule::Open open = nullptr;
    JackModule::ServerAnswers serverAnswers = nullptr;
    QString error;
};

// Loaded once, on first need, and kept for the life of the process: the
// backend's code must outlive every object it made.
const LoadedJack& jackModule() {
    static const LoadedJack loaded = [] {
        LoadedJack j;
        QLibrary library(ModulePath::of(QLatin1String(JackModule::fileName)));
        j.open = reinterpret_cast<JackModule::Open>(library.resolve(JackModule::openEntry));
        j.serverAnswers =
            reinterpret_cast<JackModule::ServerAnswers>(library.resolve(JackModule::serverAnswersEntry));
        if (!j.open || !j.serverAnswers) {
            j = {};
            j.error = QStringLiteral("the JACK backend could not be loaded: %1").arg(library.errorString());
        }
        return j;
    }();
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
        if (const LoadedJack& jack = jackModule(); jack.open)
            return {std::unique_ptr<Hal>(jack.open(false)), QStringLiteral("jack"), {}};
        return {nullptr, {}, jackModule().error};
#else
        return {nullptr, {}, noJack()};
#endif
    case Wanted::Any:
        break;
    }
#ifdef QVIO_WITH_JACK
    // Without a socket no server can answer, and libjack is not loaded just to hear that.
    if (JackSocket::mayHaveServer(JackModule::serverName()) && jackModule().open) {
        if (std::unique_ptr<Hal> jack{jackModule().open(true)})
            return {std::move(jack), QStringLiteral("jack"), {}};
    }
#endif
    return openSimulated();
}

AudioBackendChoice chooseAudioBackend() {
    QString raw;
    const Wanted w = wanted(raw);
    if (w == Wanted::Unknown)
        return {{}, {}, unknownBackend(raw)};
#ifdef QVIO_WITH_JACK
    const auto serverAnswers = [] {
        return JackSocket::mayHaveServer(JackModule::serverName()) && jackModule().serverAnswers && jackModule().serverAnswers();
    };
    if (w == Wanted::Jack && !jackModule().error.isEmpty())
        return {{}, {}, jackModule().error};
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

QString audioBackendRequestError() {
    QString raw;
    switch (wanted(raw)) {
    case Wanted::Unknown:
        return unknownBackend(raw);
    case Wanted::Jack:
#ifdef QVIO_WITH_JACK
        return jackModule().error;
#else
        return noJack();
#endif
    default:
        return {};
    }
}
