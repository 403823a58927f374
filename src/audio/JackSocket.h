#pragma once

#include <QString>

// A JACK server's socket, found without loading libjack: jackd2's
// /dev/shm/jack_<server>_<uid>_0, or PipeWire's socket (named after the server,
// pipewire-0 for "default") in $PIPEWIRE_RUNTIME_DIR, $XDG_RUNTIME_DIR or
// /run/pipewire.
namespace JackSocket {

enum class Kind { jackd, pipewire };

// The socket's path when it exists now, else an empty string.
QString find(const QString& server, Kind kind);

// Whether a server may be listening: a socket of either kind is there, or the
// environment reaches servers in ways the socket does not tell.
bool mayHaveServer(const QString& server);

// One run of the server: a server makes its socket anew when it starts, so the
// file's identity (device, inode, change time) tells runs apart. Empty when no
// socket is found.
QString instance(const QString& server, Kind kind);

} // namespace JackSocket
