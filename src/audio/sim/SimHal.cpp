/*
 * Answers audio property calls from an in-memory device list, which is either built in or loaded
 * from a device file. Size, existence and data queries, and the checks before a label write, all
 * go through one lookup that turns an object and address into a value or an error status. Channel
 * labels combine the label store's custom text with the device's driver labels. Once a listener is
 * added, file and folder changes restart a short timer, whose timeout reloads the list and queues
 * a notification if something differs.
 */
#include "audio/sim/SimHal.h"

#include "BuildConfig.h"
#include "audio/sim/BuiltInDevices.h"
#include "audio/sim/DeviceFile.h"
#include "platform/AudioSettingsPath.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariant>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// A replaced file is written, renamed and sometimes touched again within a
// few milliseconds; one reload after the burst sees its final content.
constexpr int settleMs = 50;

// The global scope is neither side, so label and stream configuration requests made with it are
// refused.
bool isSide(FourCC scope) {
    return scope == Scope::input || scope == Scope::output;
}

// Lays out an AudioBufferList with room for exactly the given buffers. With eight-byte pointers
// the array starts at byte 8 and each AudioBuffer takes 16, so two buffers need 40 bytes. An empty
// list still gives a valid header with a count of 0. The zero fill gives any padding a defined
// value.
QByteArray bufferList(const std::vector<std::uint32_t>& buffers) {
    QByteArray bytes(
        static_cast<qsizetype>(offsetof(AudioBufferList, mBuffers) + buffers.size() * sizeof(AudioBuffer)),
        '\0');
    const auto count = static_cast<std::uint32_t>(buffers.size());
    std::memcpy(bytes.data() + offsetof(AudioBufferList, mNumberBuffers), &count, sizeof(count));
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const AudioBuffer b{buffers[i], 0, nullptr};
        std::memcpy(bytes.data() + offsetof(AudioBufferList, mBuffers) + i * sizeof(AudioBuffer), &b,
                    sizeof(b));
    }
    return bytes;
}

// Copies the value's memory as it is, in native byte order, so T must be a plain type without
// pointers to own.
template <typename T> QByteArray bytesOf(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof(value));
}

} // namespace

// What lookUp() found, before it is copied to a caller. Either `ref` or `bytes` carries the
// content, and isRef tells which.
struct SimHal::Value {
    bool isRef = false;   // handed out as a new QVariant the reader owns
    bool isArray = false; // a shorter buffer receives the whole elements that fit
    QByteArray bytes;
    QVariant ref;

    // A reference is measured as the pointer that is handed out, not as the text or map behind it.
    std::uint32_t size() const {
        return isRef ? sizeof(QVariant*) : static_cast<std::uint32_t>(bytes.size());
    }
};

SimHal::SimHal(const QString& devicesFile, const QString& settingsFile, QObject* parent)
    : QObject(parent), devicesFile_(devicesFile), labels_(settingsFile) {
    // The built-in set has no file to reload, so the timer is left unconnected; startWatching()
    // returns early for the same empty path.
    if (devicesFile_.isEmpty()) {
        setDevices(builtInDevices());
        return;
    }
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &SimHal::fileMayHaveChanged);
    load();
}

void SimHal::startWatching() {
    // Each added listener calls this, so a second call must not create a second watcher.
    if (devicesFile_.isEmpty() || watcher_)
        return;
    // Editors often save by writing a new file and renaming it over the old
    // one, which ends a watch on the file itself; the folder's watch sees the
    // new file appear and the file is watched again after each reload.
    watcher_ = new QFileSystemWatcher(this);
    // Starting a running timer begins its interval again: events at 0, 20 and 40 ms lead to one
    // reload at about 90 ms.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    const QFileInfo file(devicesFile_);
    if (QFileInfo(file.absolutePath()).isDir())
        watcher_->addPath(file.absolutePath());
    // A file that does not exist yet cannot be watched itself; the folder's watch reports its
    // arrival, and the reload then adds it.
    if (file.exists())
        watcher_->addPath(devicesFile_);
    // A change made between the load and now is seen by reading the file again.
    if (RegularFile::stamp(devicesFile_) != loadedStamp_)
        settle_.start();
}

std::unique_ptr<SimHal> SimHal::fromEnvironment() {
    // An unset variable reads as an empty path, which selects the built-in devices.
    return std::make_unique<SimHal>(qEnvironmentVariable("QVIO_SIM_DEVICES"), audioSettingsPath());
}

QString SimHal::settingsPath() const {
    return labels_.path();
}

std::optional<Hal::CustomNames> SimHal::customNames(const QString& uid, bool isInput) {
    return labels_.customNames(uid, isInput);
}

std::optional<std::vector<QString>> SimHal::channelLabels(ObjectID id, FourCC scope, std::uint32_t count) {
    const SimDevice* d = device(id);
    if (!d || !isSide(scope))
        return std::nullopt;
    // A read made to fail gives empty labels, one per requested channel, rather than no result;
    // that is kept for an unknown device or a scope that is not a side.
    if (d->fails(Sel::elementName, scope))
        return std::vector<QString>(count);
    const bool isInput = scope == Scope::input;
    const SimSide& side = d->side(isInput);
    // Limits the lookup to channels the side really has. If 4 are requested of a side with 2, and
    // only channel 2 has a custom label, the result is driver label 1, custom label 2 and two
    // empty strings.
    const std::int64_t channels = std::min<std::int64_t>(count, side.channels());
    const std::vector<std::optional<QString>> stored = labels_.labels(d->uid, isInput, channels);
    std::vector<QString> result;
    result.reserve(count);
    for (std::int64_t ch = 1; ch <= channels; ++ch) {
        // The store returns an empty vector when it has nothing for the side, so this must be
        // tested before indexing.
        if (stored.empty() || !stored[std::size_t(ch - 1)])
            result.push_back(side.driverLabel(ch));
        else
            result.push_back(*stored[std::size_t(ch - 1)]);
    }
    result.resize(count);
    return result;
}

// The pointer leads into devices_, so it must not be kept across setDevices(), which a reload
// calls.
const SimDevice* SimHal::device(ObjectID id) const {
    const auto at = index_.constFind(id);
    return at == index_.constEnd() ? nullptr : &devices_[std::size_t(*at)];
}

void SimHal::setDevices(std::vector<SimDevice> devices) {
    devices_ = std::move(devices);
    // The index holds positions in devices_, so the two are replaced together; a leftover entry
    // could point past the end of a shorter list.
    index_.clear();
    index_.reserve(qsizetype(devices_.size()));
    for (std::size_t i = 0; i < devices_.size(); ++i)
        index_.insert(devices_[i].id, qsizetype(i));
}

// Fills `value` and returns 0, or returns the error status. Deliberate faults are not applied
// here, so a property set to fail still exists and reports its size; only reading its data fails.
OSStatus SimHal::lookUp(ObjectID id, const PropertyAddress& a, Value& value) {
    if (id == kSystemObject) {
        if (a.selector != Sel::devices || a.scope != Scope::global || a.element != 0)
            return HalError::unknownProperty;
        std::vector<ObjectID> ids;
        ids.reserve(devices_.size());
        for (const SimDevice& d : devices_)
            ids.push_back(d.id);
        value.isArray = true;
        value.bytes = QByteArray(reinterpret_cast<const char*>(ids.data()),
                                 static_cast<qsizetype>(ids.size() * sizeof(ObjectID)));
        return 0;
    }
    const SimDevice* d = device(id);
    if (!d)
        return HalError::badObject;

    // Handled before the general element check below, because here the element is a channel number
    // and not 0.
    if (a.selector == Sel::elementName) {
        if (!isSide(a.scope))
            return HalError::unknownProperty;
        const bool isInput = a.scope == Scope::input;
        if (a.element < 1 || a.element > d->side(isInput).channels())
            return HalError::unknownProperty; // element 0 is the device, never a channel
        value.isRef = true;
        // A custom label wins over the driver's. A channel with neither still succeeds, with an
        // empty string.
        value.ref =
            labels_.label(d->uid, isInput, a.element).value_or(d->side(isInput).driverLabel(a.element));
        return 0;
    }
    if (a.selector == Sel::streamConfig) {
        if (!isSide(a.scope) || a.element != 0)
            return HalError::unknownProperty;
        value.bytes = bufferList(d->side(a.scope == Scope::input).buffers);
        return 0;
    }
    // The properties below belong to the whole device: the element must be 0, but the scope is not
    // looked at.
    if (a.element != 0)
        return HalError::unknownProperty;
    switch (a.selector) {
    case Sel::name:
        value.isRef = true;
        value.ref = d->name;
        return 0;
    case Sel::deviceUID:
        value.isRef = true;
        value.ref = d->uid;
        return 0;
    case Sel::manufacturer:
        value.isRef = true;
        value.ref = d->manufacturer;
        return 0;
    case Sel::transportType:
        value.bytes = bytesOf(d->transport);
        return 0;
    case Sel::icon:
        // A device without an icon lacks the property altogether, instead of returning an empty
        // URL.
        if (d->iconPath.isEmpty())
            return HalError::unknownProperty;
        value.isRef = true;
        value.ref = QUrl::fromLocalFile(d->iconPath);
        return 0;
    case Sel::composition: {
        // An aggregate without a listed composition answers with an empty subdevice list. A device
        // of another transport answers only if a list was given for it.
        const bool aggregate =
            d->transport == Transport::aggregate || d->transport == Transport::autoAggregate;
        if (!aggregate && !d->subdevices)
            return HalError::unknownProperty;
        QVariantList subs;
        for (const QString& uid : d->subdevices.value_or(QStringList()))
            subs.append(QVariantMap{{QStringLiteral("uid"), uid}});
        value.isRef = true;
        value.ref = QVariantMap{{QStringLiteral("uid"), d->uid},
                                {QStringLiteral("name"), d->name},
                                {QStringLiteral("subdevices"), subs}};
        return 0;
    }
    default:
        return HalError::unknownProperty;
    }
}

bool SimHal::hasProperty(ObjectID id, const PropertyAddress& address) {
    Value v;
    // The full value is built and dropped, so the answer follows the same rules as a read.
    return lookUp(id, address, v) == 0;
}

OSStatus SimHal::getPropertyDataSize(ObjectID id, const PropertyAddress& address, std::uint32_t& size) {
    Value v;
    if (const OSStatus status = lookUp(id, address, v))
        return status;
    // Written only on success; after an error the caller's size is unchanged.
    size = v.size();
    return 0;
}

OSStatus SimHal::getPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t& ioSize,
                                 void* data) {
    Value v;
    if (const OSStatus status = lookUp(id, address, v))
        return status;
    // Checked after the lookup, so a property the device lacks keeps its own error instead of the
    // deliberate one.
    if (const SimDevice* d = device(id); d && d->fails(address.selector, address.scope))
        return HalError::unspecified;
    if (!data)
        return HalError::badSize;
    if (v.isRef) {
        if (ioSize < sizeof(QVariant*))
            return HalError::badSize;
        // Allocated only after the size and null checks, so a refused read leaves nothing to free.
        // From here on the reader owns the variant and must delete it.
        QVariant* ref = new QVariant(std::move(v.ref));
        std::memcpy(data, &ref, sizeof(ref));
        ioSize = sizeof(ref);
        return 0;
    }
    std::uint32_t n = v.size();
    // Rounds the buffer down to whole ids: room for two and a half ids receives two, and ioSize
    // reports the bytes copied. Values that are not arrays are refused instead of cut short.
    if (v.isArray)
        n = std::min(n, ioSize / std::uint32_t(sizeof(ObjectID)) * std::uint32_t(sizeof(ObjectID)));
    else if (ioSize < n)
        return HalError::badSize;
    std::memcpy(data, v.bytes.constData(), n);
    ioSize = n;
    return 0;
}

OSStatus SimHal::setPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t size,
                                 const void* data) {
    const SimDevice* d = device(id);
    // A refused label write is told in words too; the caller sees only a status.
    const auto refuse = [&](OSStatus status, const QString& why) {
        // With an unknown object there is no device name to print, so just the status is returned.
        if (d && address.selector == Sel::elementName)
            std::fprintf(stderr, "%s: the label of %s channel %u of \"%s\" was not changed: %s\n",
                         BuildConfig::executableName, address.scope == Scope::input ? "input" : "output",
                         unsigned(address.element), d->name.toLocal8Bit().constData(),
                         why.toLocal8Bit().constData());
        return status;
    };
    Value v;
    // The value is not used; the lookup serves to check that the address exists, including that
    // the channel is within the side's count.
    if (const OSStatus status = lookUp(id, address, v))
        return refuse(status, QStringLiteral("the device has no such channel"));
    // Reached by properties that exist but are read-only, such as a name or the device list.
    if (!d || address.selector != Sel::elementName)
        return HalError::illegalOperation;
    if (!d->settable)
        return refuse(HalError::illegalOperation, QStringLiteral("the device does not accept label changes"));
    const QVariant* text = nullptr;
    // The data is a pointer to a QVariant, not the text itself, so the size must be that of a
    // pointer.
    if (size != sizeof(text) || !data)
        return HalError::badSize;
    std::memcpy(&text, data, sizeof(text));
    // The variant is only read here and never deleted, so it stays with the caller.
    if (!text || text->metaType().id() != QMetaType::QString)
        return HalError::illegalOperation;
    // An empty text removes the custom label, after which reads fall back to the driver's.
    const LabelStore::WriteResult written =
        labels_.write(d->uid, address.scope == Scope::input, address.element, text->toString());
    if (!written.ok)
        return refuse(HalError::unspecified, written.error);
    return 0;
}

std::vector<OSStatus> SimHal::setChannelLabels(ObjectID id, FourCC scope,
                                               const std::vector<LabelWrite>& writes) {
    // Status i belongs to write i. Entries start as success and are overwritten when a check or
    // the shared write fails.
    std::vector<OSStatus> statuses(writes.size(), 0);
    const SimDevice* d = device(id);
    QMap<std::int64_t, QString> batch;
    std::vector<std::size_t> batched;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        Value v;
        // Each label is checked as a single write would check it.
        if (const OSStatus status =
                lookUp(id, PropertyAddress{Sel::elementName, scope, writes[i].element}, v)) {
            statuses[i] = status;
            continue;
        }
        if (!d || !d->settable) {
            statuses[i] = HalError::illegalOperation;
            continue;
        }
        // If a channel appears twice the later label replaces the earlier one, and both entries
        // share the outcome of the write.
        batch.insert(writes[i].element, writes[i].label);
        batched.push_back(i);
    }
    // Besides skipping a needless write, this keeps `d` from being null below: an entry enters the
    // batch only when the device was found.
    if (batch.isEmpty())
        return statuses;
    // The batch is one write, so its failure applies to each batched entry; entries refused
    // earlier keep their own status.
    if (!labels_.write(d->uid, scope == Scope::input, batch).ok)
        for (std::size_t i : batched)
            statuses[i] = HalError::unspecified;
    return statuses;
}

int SimHal::addDeviceListListener(Listener listener) {
    // Only listeners need the file watched: a run that never listens (the
    // self-test) does not pay for a watcher.
    startWatching();
    // Tokens only grow, so a removed listener's token is not handed to a later one.
    const int token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void SimHal::removeDeviceListListener(int token) {
    listeners_.erase(token);
}

void SimHal::notifyListeners() {
    // A listener may add or remove listeners while it runs.
    const std::map<int, Listener> current = listeners_;
    for (const auto& [token, listener] : current) {
        // The copy keeps a listener alive while it removes itself. One removed earlier in this
        // round is skipped, and one added during it waits for the next round.
        if (listeners_.count(token))
            listener();
    }
}

void SimHal::report(const QString& fault) {
    const QString message = devicesFile_ + QStringLiteral(": ") + fault;
    // A repeated reload with the same fault prints once. load() clears the remembered text on
    // success, so the fault is printed again if it returns later.
    if (message == lastFault_)
        return;
    lastFault_ = message;
    std::fprintf(stderr, "%s: %s\n", BuildConfig::executableName, message.toLocal8Bit().constData());
}

void SimHal::load() {
    RegularFile::Read file = RegularFile::read(devicesFile_);
    // After a failed read the stamp is fetched separately, so a later change to the file can still
    // be told apart from this state.
    loadedStamp_ = file.ok() ? std::optional(file.stamp) : RegularFile::stamp(devicesFile_);
    QByteArray bytes;
    QString fault;
    if (file.status == RegularFile::Read::Status::Missing)
        fault = QStringLiteral("the device file does not exist");
    else if (!file.ok())
        fault = QStringLiteral("cannot be read: ") + file.error;
    else
        bytes = std::move(file.bytes);
    // Kept before parsing, which reuses the text for the labels.
    std::optional<QByteArray> text = watcher_ ? std::optional(bytes) : std::nullopt;
    if (fault.isEmpty()) {
        DeviceFile::Parsed parsed =
            DeviceFile::parse(std::move(bytes), QFileInfo(devicesFile_).absolutePath());
        fault = parsed.error;
        setDevices(std::move(parsed.devices));
    } else {
        // A missing or unreadable file leaves no devices, rather than the ones loaded before.
        setDevices({});
    }
    if (fault.isEmpty())
        lastFault_.clear();
    else
        report(fault);
    loaded_ = fault.isEmpty();
    // Holds no value after a good load without a watcher, and an empty text after a failed load.
    // fileMayHaveChanged() relies on that difference when it picks what to compare.
    loadedText_ = loaded_ ? std::move(text) : QByteArray();
}

void SimHal::fileMayHaveChanged() {
    // Copied first because load() overwrites all four. The watcher exists by now, since the timer
    // is started only from startWatching().
    const bool wasLoaded = loaded_;
    const std::optional<QByteArray> before = loadedText_;
    const std::optional<FileStamp> stampBefore = loadedStamp_;
    const QString faultBefore = lastFault_;
    load();
    // A rename over the file drops it from the watcher's list, so it is added again; otherwise
    // later edits in place could go unnoticed.
    if (QFileInfo::exists(devicesFile_) && !watcher_->files().contains(devicesFile_))
        watcher_->addPath(devicesFile_);
    const QString folder = QFileInfo(devicesFile_).absolutePath();
    if (!watcher_->directories().contains(folder) && QFileInfo(folder).isDir())
        watcher_->addPath(folder);
    // Text is compared when the earlier text was kept, so touching the file without editing it
    // notifies nobody. After a load made before watching began there is no text, and the stamps
    // decide.
    const bool changed = loaded_ != wasLoaded ||
                         (before ? loadedText_ != before : loadedStamp_ != stampBefore) ||
                         lastFault_ != faultBefore;
    // Queued, so listeners run from the event loop after this function has returned, not in the
    // middle of the reload.
    if (changed)
        QMetaObject::invokeMethod(this, &SimHal::notifyListeners, Qt::QueuedConnection);
}
