#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <jack/jack.h>

// A port's pretty-name (JACK_METADATA_PRETTY_NAME), read and written through
// libjack with what each libjack needs for the write to reach the server.
namespace PrettyName {

struct Reading {
    bool present = false;
    QString value;
    QByteArray type;
    // The label it gives: none when absent or empty (an empty pretty-name is
    // what JACK programs treat as none).
    std::optional<QString> label() const {
        return present && !value.isEmpty() ? std::optional<QString>(value) : std::nullopt;
    }
};

Reading read(jack_uuid_t port);

// Sets `text`, or clears the label when it is empty, then reads it back: false
// when the write was refused or did not take.
bool write(jack_client_t* client, jack_port_t* port, const QString& text);

// PipeWire's libjack names itself in its version, e.g. "3.0.0.0 (using PipeWire 0.3.65)".
bool libjackIsPipeWire();

// PipeWire before 1.0.4: it hands the metadata of a removed object to the next
// object with its id, without telling the clients already connected (only a
// client that connects later learns it, and its libjack's table is the whole
// process's), and its removals can hit another object (write()).
bool serverMayLeaveMetadataBehind();

} // namespace PrettyName
