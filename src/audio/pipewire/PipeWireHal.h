#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// The HAL over a PipeWire server, spoken to natively (libpipewire). Devices
// and channels are PipeWire's devices, nodes and ports (PipeWireGraph.h); a
// device's UID is "pw:" + its device.name (or node.name), which stays the same
// across restarts, re-plugs, profiles and locales. A channel's label is the
// JACK pretty-name held in the server's "default" metadata for the port's
// global id, which PipeWire's JACK layer reads, else the port's name; a
// pretty-name any program set is a custom label.
//
// The server forgets its metadata when it stops, so every label written here
// is recorded in this backend's settings file, and one process per user and
// server, the keeper, keeps record and server in step (audio/LabelRules):
// recorded labels go back on ports that come back, other programs' changes are
// adopted. The connection is served on the thread that made the object (the
// main thread, from its event loop); listeners hear of changes once per burst,
// unless nothing but this process's own writes changed. When the server goes
// away the device list is empty and the backend reconnects while an event
// loop runs.
class PipeWireHal final : public Hal {
public:
    // Connects to the server the environment names. `settingsFile` is where
    // the written labels are kept.
    explicit PipeWireHal(const QString& settingsFile = defaultSettingsPath());
    ~PipeWireHal() override;
    PipeWireHal(const PipeWireHal&) = delete;
    PipeWireHal& operator=(const PipeWireHal&) = delete;

    bool connected() const;
    // Whether this process is the keeper (above); another process may be.
    bool keepsLabels() const;
    // $PIPEWIRE_REMOTE, else "pipewire-0".
    QString remoteName() const;

    static QString defaultSettingsPath();
    // The lock file of one role ("keeper", "agent") for a server, beside the settings file.
    static QString lockPath(const QString& settingsFile, const QString& role, const QString& remote);
    // True when a server answers now.
    static bool serverAnswers();

    bool hasProperty(ObjectID id, const PropertyAddress& address) override;
    OSStatus getPropertyDataSize(ObjectID id, const PropertyAddress& address, std::uint32_t& size) override;
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t& ioSize,
                             void* data) override;
    OSStatus setPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t size,
                             const void* data) override;
    int addDeviceListListener(Listener listener) override;
    void removeDeviceListListener(int token) override;
    QString settingsPath() const override;
    std::optional<CustomNames> customNames(const QString& uid, bool isInput) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
