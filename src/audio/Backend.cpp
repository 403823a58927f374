#include "audio/Backend.h"

#include "audio/sim/SimHal.h"

#ifdef QVIO_WITH_JACK
#include "audio/jack/JackHal.h"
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
        return {std::make_unique<JackHal>(), QStringLiteral("jack"), {}};
#else
        return {nullptr, {}, noJack()};
#endif
    case Wanted::Any:
        break;
    }
#ifdef QVIO_WITH_JACK
    auto jack = std::make_unique<JackHal>();
    if (jack->connected())
        return {std::move(jack), QStringLiteral("jack"), {}};
#endif
    return openSimulated();
}

AudioBackendChoice chooseAudioBackend() {
    QString raw;
    const Wanted w = wanted(raw);
    if (w == Wanted::Unknown)
        return {{}, {}, unknownBackend(raw)};
#ifdef QVIO_WITH_JACK
    if (w == Wanted::Jack || (w == Wanted::Any && JackHal::serverAnswers())) {
        const QString server = JackHal::defaultServerName();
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
#ifndef QVIO_WITH_JACK
    case Wanted::Jack:
        return noJack();
#endif
    default:
        return {};
    }
}
