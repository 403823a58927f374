#include "audio/jack/PrettyName.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QVersionNumber>

#include <jack/metadata.h>

namespace {

// PipeWire's libjack learns the server's answer to a removal a moment later.
constexpr int kConfirmWaitMs = 1000;

QByteArray versionString() {
    return QByteArray(jack_get_version_string());
}

bool awaitLabel(jack_uuid_t uuid, const std::optional<QString>& expected) {
    // jackd2 answers from the server's own database at once.
    const QDeadlineTimer deadline(PrettyName::libjackIsPipeWire() ? kConfirmWaitMs : 0);
    for (;;) {
        if (PrettyName::read(uuid).label() == expected)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

bool set(jack_client_t* client, jack_uuid_t uuid, const QString& text, const PrettyName::Reading& before) {
    // PipeWire's libjack keeps the metadata it has seen for the whole process,
    // across server restarts, and drops a write equal to what it keeps; after a
    // restart that may be a label the server no longer has. A write of the
    // same text with the other type still goes out.
    const char* type = nullptr;
    if (PrettyName::libjackIsPipeWire() && before.present && before.value == text)
        type = before.type == "text/plain" ? "" : "text/plain";
    return jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, text.toUtf8().constData(), type) == 0;
}

} // namespace

namespace PrettyName {

bool libjackIsPipeWire() {
    static const bool pipewire = versionString().contains("PipeWire");
    return pipewire;
}

bool serverMayLeaveMetadataBehind() {
    static const bool affected = [] {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("PipeWire ([0-9.]+)"))
                                              .match(QString::fromLatin1(versionString()));
        return m.hasMatch() && QVersionNumber::fromString(m.captured(1)) < QVersionNumber(1, 0, 4);
    }();
    return affected;
}

Reading read(jack_uuid_t port) {
    Reading r;
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(port, JACK_METADATA_PRETTY_NAME, &value, &type) == 0) {
        r.present = true;
        r.value = value ? QString::fromUtf8(value) : QString();
        r.type = type ? QByteArray(type) : QByteArray();
        jack_free(value);
        jack_free(type);
    }
    return r;
}

bool write(jack_client_t* client, jack_port_t* port, const QString& text) {
    const jack_uuid_t uuid = jack_port_uuid(port);
    const Reading before = read(uuid);
    if (!text.isEmpty())
        return set(client, uuid, text, before) && awaitLabel(uuid, text);
    if (!before.label())
        return true; // nothing to clear
    // Before 1.0.4 PipeWire's libjack sends a removal for the object whose id is
    // the port's serial number: for a port made after the server started
    // (serial and id differ) it does nothing, or removes the label of another
    // object that has that id. Such a removal is never sent.
    if (!serverMayLeaveMetadataBehind() &&
        jack_remove_property(client, uuid, JACK_METADATA_PRETTY_NAME) == 0 && awaitLabel(uuid, std::nullopt))
        return true;
    // A removal that did not take: an empty pretty-name reads as none.
    return set(client, uuid, QString(), before) && awaitLabel(uuid, std::nullopt);
}

} // namespace PrettyName
