#pragma once

#include "audio/FourCC.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The audio hardware layer as the rest of the program sees it: four property
// operations addressed by (selector, scope, element) and a device-list listener.
// Backends (the simulated device set, JACK) implement it; CA is written once over it.
//
// Data conventions, the same for every backend:
// - numbers are native 32-bit values; 'dev#' is an array of object ids;
// - 'slay' is an AudioBufferList (below);
// - strings ('lnam', 'uid ', 'lmak', 'lchn'), the icon URL ('icon') and the
//   aggregate composition ('acom') travel as one pointer to a heap QVariant
//   (QString, QUrl, QVariantMap) that the reader owns and deletes; a successful
//   read may still leave the pointer null (`data` points to a QVariant*,
//   size: one pointer);
// - a label write passes a `const QVariant*` holding the QString (`data`
//   points to that pointer, size: one pointer); the writer keeps ownership.
using ObjectID = std::uint32_t;
using OSStatus = std::int32_t;

inline constexpr ObjectID kSystemObject = 1;
inline constexpr ObjectID kUnknownObject = 0;

namespace HalError {
inline constexpr OSStatus unknownProperty = fourCC("who?");
inline constexpr OSStatus badObject = fourCC("!obj");
inline constexpr OSStatus illegalOperation = fourCC("nope");
inline constexpr OSStatus badSize = fourCC("!siz");
inline constexpr OSStatus unsupportedOperation = fourCC("unop");
inline constexpr OSStatus unspecified = fourCC("what");
} // namespace HalError

struct PropertyAddress {
    FourCC selector = 0;
    FourCC scope = Scope::global;
    std::uint32_t element = 0;
};

struct AudioBuffer {
    std::uint32_t mNumberChannels;
    std::uint32_t mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1]; // variable length: mNumberBuffers entries
};

class Hal {
public:
    virtual ~Hal() = default;

    virtual bool hasProperty(ObjectID id, const PropertyAddress& address) = 0;
    virtual OSStatus getPropertyDataSize(ObjectID id, const PropertyAddress& address,
                                         std::uint32_t& size) = 0;
    // ioSize: in, the buffer's size; out, the bytes written. On a non-zero
    // status the buffer is left as the caller initialised it.
    virtual OSStatus getPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t& ioSize,
                                     void* data) = 0;
    virtual OSStatus setPropertyData(ObjectID id, const PropertyAddress& address, std::uint32_t size,
                                     const void* data) = 0;

    // Several channel labels of one side ('lchn' writes), in order: the same
    // as one write each, one status each. A backend that keeps the labels in
    // a file overrides it to write the file once.
    struct LabelWrite {
        std::uint32_t element = 0;
        QString label;
    };
    virtual std::vector<OSStatus> setChannelLabels(ObjectID id, FourCC scope,
                                                   const std::vector<LabelWrite>& writes);

    // Called on the main thread whenever the device list may have changed.
    using Listener = std::function<void()>;
    virtual int addDeviceListListener(Listener listener) = 0;
    virtual void removeDeviceListListener(int token) = 0;

    // The property list in which this backend keeps the custom labels somebody
    // set (structure: "device.<uid>" -> "input.elementnames"/"output.elementnames").
    virtual QString settingsPath() const = 0;

    // The labels somebody set on one side of a device (channel number ->
    // label), when the backend learns them from its server (there a label any
    // program set counts) or keeps the file at settingsPath() read. Nullopt
    // when that file is to be read for them.
    using CustomNames = QMap<std::int64_t, QString>;
    virtual std::optional<CustomNames> customNames(const QString& uid, bool isInput) {
        (void)uid;
        (void)isInput;
        return std::nullopt;
    }

    // The labels of channels 1..`count` of one side ('lchn' reads) in one call,
    // when the backend can look them up at once: each as a read of its own
    // gives it, empty where that read fails. Nullopt: read them one by one.
    virtual std::optional<std::vector<QString>> channelLabels(ObjectID id, FourCC scope,
                                                              std::uint32_t count) {
        (void)id;
        (void)scope;
        (void)count;
        return std::nullopt;
    }

    // Brackets reads that belong together (a side read to be shown, a
    // listing): a backend that keeps labels in a shared file looks at the file
    // once when the outermost pass begins instead of at every read, and the
    // pass sees that version. Passes nest. Use ReadPass.
    virtual void beginReadPass() {}
    virtual void endReadPass() {}

    class ReadPass {
    public:
        explicit ReadPass(Hal& hal) : hal_(hal) { hal_.beginReadPass(); }
        ~ReadPass() { hal_.endReadPass(); }
        ReadPass(const ReadPass&) = delete;
        ReadPass& operator=(const ReadPass&) = delete;

    private:
        Hal& hal_;
    };
};
