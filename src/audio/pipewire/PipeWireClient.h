#pragma once

#include "audio/pipewire/PipeWireGraph.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One connection to a PipeWire server, served on the thread that made it
// from that thread's Qt event loop: the server's devices, nodes and ports as
// its registry and their info events tell them, and the JACK pretty-names in
// its "default" metadata, which it reads and writes.
//
// The server keeps the metadata of an object that went away and shows it on
// the next object that gets its id (PipeWire before 1.0.4); such a leftover
// is an orphan here: never read as anyone's label, and cleared by whoever
// keeps the labels.
class PipeWireClient {
public:
    struct Events {
        std::function<void()> changed; // objects or labels changed (queued, once per burst of events)
        std::function<void()> lost;    // the server went away (queued)
    };
    explicit PipeWireClient(Events events);
    ~PipeWireClient();
    PipeWireClient(const PipeWireClient&) = delete;
    PipeWireClient& operator=(const PipeWireClient&) = delete;

    // Connects to the server the environment names and waits until its
    // objects and labels are known; false when none answered.
    bool connect();
    void disconnect();
    bool connected() const;

    // Waits until everything the server sent so far has been handled here;
    // false when it did not answer.
    bool sync();

    const PipeWireGraph::Objects& objects() const;
    // The server run: differs for every start of the server.
    QString instance() const;
    bool hasMetadata() const;

    // The pretty-name held for an object: absent when none is held (or it is
    // an orphan); an empty value is reported as it is.
    std::optional<QString> prettyName(std::uint32_t subject) const;
    // Sets `text`, or removes the pretty-name when it is empty, and waits until
    // the server holds it: false when it was refused or did not take.
    bool writePrettyName(std::uint32_t subject, const QString& text);

    // Ids whose pretty-name is a leftover of an object that went away.
    std::vector<std::uint32_t> orphans() const;
    // Asks the server to forget an orphan's pretty-name; does not wait.
    void clearOrphan(std::uint32_t subject);

    // The metadata key PipeWire's JACK layer shows as a port's pretty-name.
    static constexpr char prettyNameKey[] = "http://jackaudio.org/metadata/pretty-name";

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
