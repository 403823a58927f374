/*
 * Answers HAL queries from a table filled by the test and logs each property call. The scripting
 * methods all write into answers_, keyed by object, selector, scope and element, and the has, size
 * and read calls look there through find. An address nobody scripted has no property and gives
 * unknownProperty for size and data. Reported size, data and statuses are separate, so a reader
 * can be promised one length and given another. Writes leave the table alone: they are logged,
 * their text is kept, and writeStatus is returned.
 */
#pragma once

#include "audio/Hal.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

// A HAL whose every answer is scripted, for faults the simulated set cannot
// produce: short lists, partial reads, odd buffer lists, null references.
class ScriptedHal : public Hal {
public:
    struct Answer {
        // Only hasProperty looks at this; size and data are still answered when it is false.
        bool present = true;
        OSStatus sizeStatus = 0;
        std::uint32_t size = 0; // what the size query reports
        OSStatus readStatus = 0;
        QByteArray bytes;            // copied into the buffer (as much as fits)
        std::optional<QVariant> ref; // handed out as a new QVariant*; nullopt: a null pointer
        bool isRef = false;
    };
    struct Call {
        char kind; // 'h' has, 's' size, 'r' read, 'w' write
        ObjectID id;
        PropertyAddress address;
        // The caller's buffer size for a read, the data's size for a write, and 0 for the other
        // two kinds.
        std::uint32_t size;
    };

    // Creates the entry if there is none, and as present defaults to true, calling this alone
    // makes the property exist. The reference stays good while more entries are added, as std::map
    // does not move them.
    Answer& at(ObjectID id, FourCC selector, FourCC scope = Scope::global, std::uint32_t element = 0) {
        return answers_[{id, selector, scope, element}];
    }
    void bytes(ObjectID id, FourCC selector, FourCC scope, const QByteArray& data) {
        Answer& a = at(id, selector, scope);
        a.bytes = data;
        // The size follows the data here; to script a mismatch, change it through at afterwards.
        a.size = static_cast<std::uint32_t>(data.size());
    }
    // With nullopt the read still succeeds and reports a pointer's size, but the pointer is null.
    void ref(ObjectID id, FourCC selector, std::optional<QVariant> value, FourCC scope = Scope::global,
             std::uint32_t element = 0) {
        Answer& a = at(id, selector, scope, element);
        a.isRef = true;
        a.ref = std::move(value);
        a.size = sizeof(QVariant*);
    }
    void ids(const std::vector<ObjectID>& list) {
        bytes(kSystemObject, Sel::devices, Scope::global,
              QByteArray(reinterpret_cast<const char*>(list.data()),
                         static_cast<qsizetype>(list.size() * sizeof(ObjectID))));
    }

    std::vector<Call> calls;
    std::optional<QString> written; // the text of the last write
    OSStatus writeStatus = 0;

    bool hasProperty(ObjectID id, const PropertyAddress& a) override {
        // Logged before the lookup, here and in the other calls, so queries for unscripted
        // addresses show up too.
        calls.push_back({'h', id, a, 0});
        const Answer* answer = find(id, a);
        return answer && answer->present;
    }
    OSStatus getPropertyDataSize(ObjectID id, const PropertyAddress& a, std::uint32_t& size) override {
        calls.push_back({'s', id, a, 0});
        const Answer* answer = find(id, a);
        if (!answer)
            return HalError::unknownProperty;
        // Filled in even when sizeStatus is an error.
        size = answer->size;
        return answer->sizeStatus;
    }
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t& ioSize,
                             void* data) override {
        calls.push_back({'r', id, a, ioSize});
        const Answer* answer = find(id, a);
        if (!answer)
            return HalError::unknownProperty;
        // A failed read touches neither the buffer nor ioSize.
        if (answer->readStatus != 0)
            return answer->readStatus;
        if (answer->isRef) {
            // Each read makes a new QVariant that the caller must delete. The buffer has to hold a
            // pointer, because ioSize is not consulted.
            QVariant* p = answer->ref ? new QVariant(*answer->ref) : nullptr;
            std::memcpy(data, &p, sizeof(p));
            ioSize = sizeof(p);
            return 0;
        }
        // The smaller of the two lengths wins: 12 scripted bytes read into a buffer of 8 give 8
        // bytes, and 4 read into 8 give 4, both with status 0.
        const auto n = std::min<std::uint32_t>(ioSize, static_cast<std::uint32_t>(answer->bytes.size()));
        std::memcpy(data, answer->bytes.constData(), n);
        ioSize = n;
        return 0;
    }
    OSStatus setPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t size,
                             const void* data) override {
        calls.push_back({'w', id, a, size});
        // The data is a pointer to the caller's QVariant, which stays the caller's. The text is
        // kept even if writeStatus reports a failure.
        const QVariant* v = nullptr;
        std::memcpy(&v, data, sizeof(v));
        written = v->toString();
        return writeStatus;
    }
    int addDeviceListListener(Listener) override { return 0; }
    void removeDeviceListListener(int) override {}
    QString settingsPath() const override { return {}; }

private:
    // Uses find and not the index operator, which would add an entry and so make the property
    // present.
    const Answer* find(ObjectID id, const PropertyAddress& a) const {
        const auto it = answers_.find({id, a.selector, a.scope, a.element});
        return it == answers_.end() ? nullptr : &it->second;
    }
    std::map<std::tuple<ObjectID, FourCC, FourCC, std::uint32_t>, Answer> answers_;
};

// An AudioBufferList of the given channel counts, laid out as the platform lays it out.
inline QByteArray bufferListBytes(const std::vector<std::uint32_t>& channels) {
    // Everything starts as zero and only the counts are filled in, so the buffers carry no sample
    // data. offsetof takes in any padding between the count and the first buffer.
    QByteArray b(
        static_cast<qsizetype>(offsetof(AudioBufferList, mBuffers) + channels.size() * sizeof(AudioBuffer)),
        '\0');
    const auto n = static_cast<std::uint32_t>(channels.size());
    std::memcpy(b.data(), &n, sizeof(n));
    for (std::size_t i = 0; i < channels.size(); ++i)
        std::memcpy(b.data() + offsetof(AudioBufferList, mBuffers) + i * sizeof(AudioBuffer), &channels[i],
                    sizeof(std::uint32_t));
    return b;
}
