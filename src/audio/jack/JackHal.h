#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// The HAL over a JACK server. A device is a JACK client that owns physical
// audio ports: its capture ports are the input channels, its playback ports
// the output channels, in the server's port order. A channel's label is the
// port's pretty-name metadata when set, else the port's short name; a
// pretty-name any program set is a custom label.
//
// Pretty-names do not survive a server restart, so every label written here is
// also recorded in this backend's settings file (audio/LabelRecord). One
// process per user and server, the keeper, keeps that record and the server in
// step (audio/LabelRules): it puts recorded labels back on ports that come
// back, and records the changes other programs make. Server notices (devices,
// ports, labels) reach the listeners on the thread that created the object
// (the main thread), one call per burst, unless nothing but this process's own
// writes changed. When the server goes away the device list is empty and the
// backend keeps trying to reconnect while an event loop runs.
class JackHal final : public Hal {
public:
    // Connects to $JACK_DEFAULT_SERVER (else "default") without starting a
    // server. `settingsFile` is where the written labels are kept.
    explicit JackHal(const QString& settingsFile = defaultSettingsPath());
    ~JackHal() override;
    JackHal(const JackHal&) = delete;
    JackHal& operator=(const JackHal&) = delete;

    bool connected() const;
    QString serverName() const;
    // Whether this process is the keeper (above); another process may be.
    bool keepsLabels() const;

    // $QVIO_JACK_SETTINGS, else ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/JackSettings.plist
    static QString defaultSettingsPath();
    // True when a server answers now; never starts one.
    static bool serverAnswers();
    // The name libjack connects to: $JACK_DEFAULT_SERVER, else "default".
    static QString defaultServerName();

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
