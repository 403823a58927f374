#pragma once

#include "JackServer.h"

#include <QTemporaryDir>

// A headless PipeWire daemon offering its JACK layer: a dummy driver and two
// adapters in dsp mode named "system" (a test-tone source for the capture
// ports, a null sink for the playback ports), which PipeWire's libjack shows as
// one client with physical ports. It runs without a session manager, D-Bus or
// display, with its socket (named after the server) in a private runtime folder
// that its clients find through PIPEWIRE_RUNTIME_DIR.
class PipeWireServer final : public JackServer {
public:
    explicit PipeWireServer(QString name) : JackServer(std::move(name)) {}
    ~PipeWireServer() override { stop(); }

    QString missing() const override;
    const char* kind() const override { return "pipewire"; }
    std::vector<std::pair<const char*, QString>> clientEnvironment() const override;

protected:
    void launch(QProcess& process) override;
    // jack_property and the like cannot be given a server name; PipeWire's
    // libjack then goes to PIPEWIRE_REMOTE.
    QProcessEnvironment toolEnvironment() const override;

private:
    QTemporaryDir runtime_;
};
