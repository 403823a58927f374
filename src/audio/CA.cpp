#include "audio/CA.h"

#include "BuildConfig.h"
#include "audio/Collation.h"

#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

namespace {

// Reads a property that arrives as one pointer to a heap QVariant. The reader
// owns whatever came back, whatever the status says.
std::optional<QVariant> readRef(Hal& hal, ObjectID id, const PropertyAddress& address) {
    QVariant* ref = nullptr;
    std::uint32_t size = sizeof(ref);
    const OSStatus status = hal.getPropertyData(id, address, size, &ref);
    std::unique_ptr<QVariant> owned(ref);
    if (status != 0 || !owned)
        return std::nullopt;
    return std::move(*owned);
}

QString stringOf(const std::optional<QVariant>& value) {
    if (!value || value->metaType().id() != QMetaType::QString)
        return {};
    return value->toString();
}

// An AudioBufferList's channel total, reading only inside the `size` bytes
// the HAL said it holds: a count that promises more buffers than fit is cut
// to the buffers whose channel number lies inside.
std::int64_t channelsIn(const unsigned char* bytes, std::size_t size) {
    std::uint32_t count = 0;
    if (size < sizeof(count))
        return 0;
    std::memcpy(&count, bytes + offsetof(AudioBufferList, mNumberBuffers), sizeof(count));
    std::int64_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = offsetof(AudioBufferList, mBuffers) + std::size_t(i) * sizeof(AudioBuffer) +
                               offsetof(AudioBuffer, mNumberChannels);
        std::uint32_t channels = 0;
        if (at + sizeof(channels) > size)
            break;
        std::memcpy(&channels, bytes + at, sizeof(channels));
        sum += channels;
    }
    return sum;
}

// Told once per device, side and count for the life of the process.
void reportTooManyChannels(Hal& hal, ObjectID id, FourCC scope, std::int64_t count) {
    static std::mutex mutex;
    static std::set<std::tuple<ObjectID, FourCC, std::int64_t>> told;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!told.emplace(id, scope, count).second)
            return;
    }
    const QString name = CA::str(hal, id, Sel::name);
    std::fprintf(stderr,
                 "%s: the %s side of \"%s\" reports %lld channels, more than the %lld a side may have; it is "
                 "shown without channels\n",
                 BuildConfig::executableName, scope == Scope::input ? "input" : "output",
                 name.toLocal8Bit().constData(), static_cast<long long>(count),
                 static_cast<long long>(CA::maxChannels));
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The collator's order of the devices' names, stable. With thousands of
// devices the comparisons are what costs, so each name is prepared once: a
// locale's sort key, or in the C locale (which compares case-insensitively
// code unit by code unit) an ASCII name lowered, which then compares the same.
void sortByName(std::vector<Dev>& devs, const QCollator& collator) {
    const std::size_t n = devs.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    if (collator.locale().language() != QLocale::C) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (const Dev& d : devs)
            keys.push_back(collator.sortKey(d.name));
        std::stable_sort(order.begin(), order.end(),
                         [&keys](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    } else {
        std::vector<std::optional<QString>> lowered(n);
        for (std::size_t i = 0; i < n; ++i)
            if (isAscii(devs[i].name))
                lowered[i] = devs[i].name.toLower();
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (lowered[a] && lowered[b])
                return lowered[a]->compare(*lowered[b], Qt::CaseSensitive) < 0;
            return collator.compare(devs[a].name, devs[b].name) < 0;
        });
    }
    std::vector<Dev> sorted;
    sorted.reserve(n);
    for (std::size_t i : order)
        sorted.push_back(std::move(devs[i]));
    devs = std::move(sorted);
}

} // namespace

namespace CA {

std::vector<ObjectID> allIDs(Hal& hal) {
    const PropertyAddress address{Sel::devices, Scope::global, 0};
    std::uint32_t size = 0;
    hal.getPropertyDataSize(kSystemObject, address, size); // a failed query leaves 0
    if (size < sizeof(ObjectID))
        return {};
    std::vector<ObjectID> ids(size / sizeof(ObjectID), kUnknownObject);
    // The list keeps its length whatever the read reports: the device list may
    // shrink in between, and unfilled entries stay 0, which names no device.
    // The read is offered exactly the list's bytes, never a remainder it lacks.
    std::uint32_t ioSize = static_cast<std::uint32_t>(ids.size() * sizeof(ObjectID));
    hal.getPropertyData(kSystemObject, address, ioSize, ids.data());
    return ids;
}

std::vector<Dev> devices(Hal& hal) {
    std::vector<Dev> devs;
    for (ObjectID id : allIDs(hal)) {
        Dev d;
        d.id = id;
        d.name = str(hal, id, Sel::name);
        d.uid = str(hal, id, Sel::deviceUID);
        d.ins = chans(hal, id, Scope::input);
        d.outs = chans(hal, id, Scope::output);
        d.transport = u32(hal, id, Sel::transportType);
        if (d.ins + d.outs > 0)
            devs.push_back(std::move(d));
    }
    sortByName(devs, Collation::userCollator());
    return devs;
}

QString str(Hal& hal, ObjectID id, FourCC selector, FourCC scope, std::uint32_t element) {
    return stringOf(readRef(hal, id, PropertyAddress{selector, scope, element}));
}

std::uint32_t u32(Hal& hal, ObjectID id, FourCC selector) {
    std::uint32_t value = 0;
    std::uint32_t size = sizeof(value);
    hal.getPropertyData(id, PropertyAddress{selector, Scope::global, 0}, size, &value);
    return value;
}

std::int64_t chans(Hal& hal, ObjectID id, FourCC scope) {
    const PropertyAddress address{Sel::streamConfig, scope, 0};
    std::uint32_t size = 0;
    if (hal.getPropertyDataSize(id, address, size) != 0 || size == 0)
        return 0;
    // Zeroed and aligned for the list's pointers; only `size` bytes are offered.
    std::vector<std::max_align_t> storage((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    std::memset(storage.data(), 0, storage.size() * sizeof(std::max_align_t));
    std::uint32_t ioSize = size;
    if (hal.getPropertyData(id, address, ioSize, storage.data()) != 0)
        return 0;
    const std::int64_t n = channelsIn(reinterpret_cast<const unsigned char*>(storage.data()), size);
    if (n > maxChannels) {
        reportTooManyChannels(hal, id, scope, n);
        return 0;
    }
    return n;
}

std::optional<QUrl> iconURL(Hal& hal, ObjectID id) {
    const PropertyAddress address{Sel::icon, Scope::global, 0};
    if (!hal.hasProperty(id, address))
        return std::nullopt;
    const std::optional<QVariant> value = readRef(hal, id, address);
    if (!value || value->metaType().id() != QMetaType::QUrl)
        return std::nullopt;
    return value->toUrl();
}

QString name(Hal& hal, ObjectID id, FourCC scope, std::int64_t ch) {
    return str(hal, id, Sel::elementName, scope, static_cast<std::uint32_t>(ch));
}

std::vector<QString> names(Hal& hal, ObjectID id, FourCC scope, std::int64_t count) {
    if (count <= 0)
        return {};
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, UINT32_MAX));
    if (std::optional<std::vector<QString>> all = hal.channelLabels(id, scope, n); all && all->size() == n)
        return std::move(*all);
    std::vector<QString> result;
    result.reserve(n);
    for (std::uint32_t ch = 1; ch <= n; ++ch)
        result.push_back(name(hal, id, scope, ch));
    return result;
}

OSStatus setName(Hal& hal, ObjectID id, FourCC scope, std::int64_t ch, const QString& name) {
    const QVariant value(name);
    const QVariant* ref = &value;
    return hal.setPropertyData(id, PropertyAddress{Sel::elementName, scope, static_cast<std::uint32_t>(ch)},
                               sizeof(ref), &ref);
}

std::optional<std::vector<AggregateSource>> aggregateSources(Hal& hal, const Dev& dev, FourCC scope) {
    if (dev.transport != Transport::aggregate && dev.transport != Transport::autoAggregate)
        return std::nullopt;
    const std::optional<QVariant> composition = readRef(hal, dev.id, PropertyAddress{Sel::composition});
    if (!composition || composition->metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dict = composition->toMap();
    const auto subdevices = dict.constFind(QStringLiteral("subdevices"));
    if (subdevices == dict.cend() || subdevices->metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = subdevices->toList();
    for (const QVariant& item : list) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            return std::nullopt;
    }

    // The first id that reports a UID wins; devices without channels count too.
    QHash<QString, ObjectID> idOfUID;
    for (ObjectID id : allIDs(hal)) {
        const QString uid = str(hal, id, Sel::deviceUID);
        if (!idOfUID.contains(uid))
            idOfUID.insert(uid, id);
    }

    std::vector<AggregateSource> sources;
    for (const QVariant& item : list) {
        const QVariantMap sub = item.toMap();
        const auto uid = sub.constFind(QStringLiteral("uid"));
        if (uid == sub.cend() || uid->metaType().id() != QMetaType::QString)
            continue;
        const auto found = idOfUID.constFind(uid->toString());
        if (found == idOfUID.cend())
            continue; // not connected
        const ObjectID s = *found;
        const std::int64_t n = chans(hal, s, scope);
        const QString devName = str(hal, s, Sel::name);
        // An aggregate side has at most maxChannels channels to take sources for.
        for (std::int64_t ch = 1; ch <= n && std::int64_t(sources.size()) < maxChannels; ++ch)
            sources.push_back(AggregateSource{s, ch, devName});
    }
    return sources;
}

} // namespace CA
