#pragma once

#include "audio/Hal.h"
#include "audio/sim/LabelStore.h"
#include "audio/sim/SimDevice.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The simulated device set: the built-in devices, or those a JSON device file
// describes (watched: a change is a device-list change). Custom labels go to
// the audio settings property list, shared with every other process.
class SimHal : public QObject, public Hal {
    Q_OBJECT
public:
    // An empty `devicesFile` gives the built-in set.
    SimHal(const QString& devicesFile, const QString& settingsFile, QObject* parent = nullptr);
    // $QVIO_SIM_DEVICES (or the built-in set) and the audio settings path.
    static std::unique_ptr<SimHal> fromEnvironment();

    bool hasProperty(ObjectID id, const PropertyAddress& address) override;
    OSStatus getPropertyDataSize(ObjectID id, const PropertyAddress& address, std::uint32_t& size) override;
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t& ioSize,
                             void* data) override;
    OSStatus setPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t size,
                             const void* data) override;
    // One write of the audio settings file for the whole batch.
    std::vector<OSStatus> setChannelLabels(ObjectID id, FourCC scope,
                                           const std::vector<LabelWrite>& writes) override;
    int addDeviceListListener(Listener listener) override;
    void removeDeviceListListener(int token) override;
    QString settingsPath() const override;
    // From the settings file as the label store holds it.
    std::optional<CustomNames> customNames(const QString& uid, bool isInput) override;
    // A side's labels at once: no property read and no copy per channel.
    std::optional<std::vector<QString>> channelLabels(ObjectID id, FourCC scope,
                                                      std::uint32_t count) override;
    void beginReadPass() override { labels_.beginReadPass(); }
    void endReadPass() override { labels_.endReadPass(); }

    const std::vector<SimDevice>& deviceSet() const { return devices_; }

private:
    struct Value; // one property's data as the HAL hands it out

    const SimDevice* device(ObjectID id) const;
    OSStatus lookUp(ObjectID id, const PropertyAddress& address, Value& value);
    void load();
    void setDevices(std::vector<SimDevice> devices);
    void startWatching();
    void fileMayHaveChanged();
    void report(const QString& fault);
    void notifyListeners();

    QString devicesFile_;
    LabelStore labels_;
    std::vector<SimDevice> devices_;
    QHash<ObjectID, qsizetype> index_; // device id -> position in devices_
    // The text last loaded (empty when it failed), kept to tell a real change
    // from a rewrite of the same text once somebody listens; absent when it
    // loaded before that (a console command never listens, and a big set's
    // text is not kept twice): then a new version of the file is a change.
    std::optional<QByteArray> loadedText_;
    bool loaded_ = false;
    QString lastFault_;
    // The version of the device file last read; absent when there was none.
    std::optional<FileStamp> loadedStamp_;
    QFileSystemWatcher* watcher_ = nullptr; // made for the first listener
    QTimer settle_;
    std::map<int, Listener> listeners_;
    int nextToken_ = 1;
};
