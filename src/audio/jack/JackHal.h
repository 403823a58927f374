#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// The HAL over a JACK server. A device is a JACK client that owns physical
// audio ports: its capture ports are the input channels, its playback ports
// the output channels, in the server's port order. A channel's label is the
// port's pretty-name metadata when set, else the port's short name.
//
// Pretty-names do not survive a server restart, so every label written here is
// also kept in this backend's settings file and set again when its port
// appears. Server notices reach the listeners on the thread that created the
// object (the main thread), one call per burst. When the server goes away the
// device list is empty and the backend keeps trying to reconnect while an event
// loop runs.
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

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
