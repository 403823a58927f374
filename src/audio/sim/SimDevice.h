#pragma once

#include "audio/Hal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// The driver's labels of one side. Those read from a device file stay in the
// file's text and become strings only when read: a large file would otherwise
// spend most of its loading time and memory on strings nobody reads.
class DriverLabels {
public:
    DriverLabels() = default;
    explicit DriverLabels(QStringList labels) : list_(std::move(labels)) {}
    DriverLabels(std::initializer_list<QString> labels) : list_(labels) {}
    // Labels that are UTF-8 runs of `text`, given as (offset, length) pairs.
    DriverLabels(QByteArray text, std::vector<std::pair<std::uint32_t, std::uint32_t>> spans)
        : text_(std::move(text)), spans_(std::move(spans)) {}

    qsizetype size() const { return list_.isEmpty() ? qsizetype(spans_.size()) : list_.size(); }
    // Label i (from 0); empty past the end.
    QString at(qsizetype i) const {
        if (i < 0 || i >= size())
            return {};
        if (!list_.isEmpty())
            return list_.at(i);
        const auto& [offset, length] = spans_[std::size_t(i)];
        const char* const utf8 = text_.constData() + offset;
        // Most labels are ASCII, widened as they are without decoding UTF-8.
        if (std::all_of(utf8, utf8 + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return QString::fromLatin1(utf8, length);
        return QString::fromUtf8(utf8, length);
    }

private:
    QStringList list_;
    QByteArray text_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

// One side (input or output) of a simulated device: the channel count of each
// buffer of its stream configuration, and the driver's label of each channel.
struct SimSide {
    std::vector<std::uint32_t> buffers;
    // Index i is channel i + 1; missing entries are empty.
    DriverLabels labels;

    std::int64_t channels() const {
        std::int64_t n = 0;
        for (std::uint32_t b : buffers)
            n += b;
        return n;
    }
    QString driverLabel(std::int64_t ch) const { return ch >= 1 ? labels.at(ch - 1) : QString(); }
};

// A property read made to fail on purpose; no scope means every scope.
struct SimFault {
    FourCC selector = 0;
    std::optional<FourCC> scope;
};

// One device of the simulated set.
struct SimDevice {
    ObjectID id = kUnknownObject;
    QString name;
    QString uid;
    QString manufacturer;
    FourCC transport = 0;
    QString iconPath; // absolute; empty when the device has no icon
    bool settable = true;
    SimSide input;
    SimSide output;
    std::optional<QStringList> subdevices; // the composition of an aggregate, in order
    std::vector<SimFault> faults;

    const SimSide& side(bool isInput) const { return isInput ? input : output; }
    bool fails(FourCC selector, FourCC scope) const {
        for (const SimFault& f : faults) {
            if (f.selector == selector && (!f.scope || *f.scope == scope))
                return true;
        }
        return false;
    }
};
