#include "platform/Plist.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <plist/plist.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate() {
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

// Hostile files can nest arbitrarily deep; stop well before the stack does.
constexpr int maxDepth = 512;

QVariant toVariant(plist_t node, int depth) {
    if (!node || depth > maxDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copying getter aborts on a string
        // holding a NUL character. What follows a NUL is not reliably the
        // file's text (the XML reader fills it with zeros), so the text ends there.
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        if (!s)
            return QVariant(QString());
        return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(qstrnlen(s, static_cast<size_t>(len)))));
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray bytes(d, static_cast<qsizetype>(len));
        free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QVariant(referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            QVariant v = toVariant(value, depth + 1);
            QString k = key ? QString::fromUtf8(key) : QString();
            free(key);
            if (!v.isValid()) {
                free(it);
                return {};
            }
            map.insert(k, v);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

// Guards for faults of libplist 2.2 itself, checked before it sees the bytes:
// it aborts (a failed assertion) when it hands out a dictionary key holding a
// NUL character, which a binary property list can carry, and its parsers
// recurse once per nesting level, so a deeply nested file overflows the stack.
// Anything structurally odd is left for libplist to refuse.

class BinaryScan {
public:
    explicit BinaryScan(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(uint64_t(bytes.size())) {}

    bool safe() {
        constexpr uint64_t header = 8, trailer = 32;
        if (size_ < header + trailer)
            return true;
        const uint64_t t = size_ - trailer;
        offsetSize_ = data_[t + 6];
        refSize_ = data_[t + 7];
        count_ = be(t + 8, 8);
        table_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || table_ < header ||
            table_ > t || count_ > (t - table_) / offsetSize_)
            return true;
        for (uint64_t i = 0; i < count_; ++i) {
            if (stringHasNul(offset(i)))
                return false;
        }
        return nestingWithin(be(t + 16, 8));
    }

private:
    uint64_t be(uint64_t at, uint64_t width) const {
        uint64_t v = 0;
        for (uint64_t i = 0; i < width; ++i)
            v = (v << 8) | data_[at + i];
        return v;
    }
    uint64_t offset(uint64_t index) const { return be(table_ + index * offsetSize_, offsetSize_); }

    // The object's kind, element count and where its payload starts; false when out of bounds.
    bool object(uint64_t at, unsigned& kind, uint64_t& length, uint64_t& payload) const {
        if (at < 8 || at >= table_)
            return false;
        kind = data_[at] >> 4;
        length = data_[at] & 0x0f;
        payload = at + 1;
        if (length == 0x0f) {
            if (payload >= table_ || (data_[payload] >> 4) != 0x1)
                return false;
            const uint64_t width = uint64_t(1) << (data_[payload] & 0x0f);
            if (width > 8 || payload + 1 + width > table_)
                return false;
            length = be(payload + 1, width);
            payload += 1 + width;
        }
        return true;
    }

    bool stringHasNul(uint64_t at) const {
        unsigned kind = 0;
        uint64_t length = 0, p = 0;
        if (!object(at, kind, length, p) || (kind != 0x5 && kind != 0x6)) // ASCII, UTF-16
            return false;
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (length > (table_ - p) / unit)
            return false;
        for (uint64_t j = 0; j < length; ++j) {
            if (unit == 1 ? data_[p + j] == 0 : (data_[p + 2 * j] == 0 && data_[p + 2 * j + 1] == 0))
                return true;
        }
        return false;
    }

    // Children of an array, set or dictionary object (by object index).
    std::vector<uint64_t> children(uint64_t index) const {
        unsigned kind = 0;
        uint64_t length = 0, p = 0;
        if (!object(offset(index), kind, length, p) || (kind != 0xA && kind != 0xC && kind != 0xD))
            return {};
        const uint64_t refs = kind == 0xD ? 2 * length : length;
        if (length > table_ || refs > (table_ - p) / refSize_)
            return {};
        std::vector<uint64_t> out;
        out.reserve(refs);
        for (uint64_t r = 0; r < refs; ++r) {
            const uint64_t child = be(p + r * refSize_, refSize_);
            if (child < count_)
                out.push_back(child);
        }
        return out;
    }

    // Longest path of containers from the top object, without recursion.
    bool nestingWithin(uint64_t top) const {
        if (top >= count_)
            return true;
        std::vector<int> depth(count_, 0); // 0 unvisited, -1 on the path, else height
        struct Frame {
            uint64_t index;
            std::vector<uint64_t> kids;
            size_t next = 0;
            int height = 1;
        };
        std::vector<Frame> stack;
        stack.push_back({top, children(top)});
        depth[top] = -1;
        while (!stack.empty()) {
            if (stack.size() > size_t(maxDepth))
                return false;
            Frame& f = stack.back();
            if (f.next < f.kids.size()) {
                const uint64_t c = f.kids[f.next++];
                if (depth[c] == -1)
                    return true; // a cycle: libplist refuses it
                if (depth[c] > 0) {
                    f.height = std::max(f.height, depth[c] + 1);
                    continue;
                }
                depth[c] = -1;
                stack.push_back({c, children(c)});
                continue;
            }
            const int h = f.height;
            depth[f.index] = h;
            stack.pop_back();
            if (h > maxDepth)
                return false;
            if (!stack.empty())
                stack.back().height = std::max(stack.back().height, h + 1);
        }
        return true;
    }

    const unsigned char* data_;
    uint64_t size_;
    uint64_t offsetSize_ = 0, refSize_ = 0, count_ = 0, table_ = 0;
};

// Nesting of <dict> and <array> elements, counted roughly (no markup inside
// text is expected); only a depth beyond any real file is refused.
bool xmlNestingWithin(const QByteArray& bytes) {
    int depth = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = bytes.indexOf('<'); i >= 0 && i < n; i = bytes.indexOf('<', i + 1)) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(i + 1);
        if (rest.startsWith("/dict") || rest.startsWith("/array")) {
            --depth;
        } else if (rest.startsWith("dict") || rest.startsWith("array")) {
            const qsizetype close = bytes.indexOf('>', i);
            if (close > 0 && bytes.at(close - 1) == '/')
                continue;
            if (++depth > maxDepth)
                return false;
        }
    }
    return true;
}

plist_t fromVariant(const QVariant& v, int depth) {
    if (depth > maxDepth)
        return nullptr;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(v.toDateTime());
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const qint64 usec = (ms - sec * 1000) * 1000;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t child = fromVariant(item, depth + 1);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = fromVariant(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

namespace Plist {

QVariant parse(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max())
        return {};
    if (bytes.startsWith("bplist00") ? !BinaryScan(bytes).safe() : !xmlNestingWithin(bytes))
        return {};
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    return toVariant(root, 0);
}

QByteArray serialize(const QVariant& root, Format format) {
    PlistPtr node(fromVariant(root, 0));
    if (!node)
        return {};
    char* out = nullptr;
    uint32_t len = 0;
    QByteArray bytes;
    if (format == Format::Xml) {
        plist_to_xml(node.get(), &out, &len);
        bytes = QByteArray(out, static_cast<qsizetype>(len));
        plist_to_xml_free(out);
    } else {
        plist_to_bin(node.get(), &out, &len);
        bytes = QByteArray(out, static_cast<qsizetype>(len));
        plist_to_bin_free(out);
    }
    return bytes;
}

ReadResult readFile(const QString& path) {
    ReadResult r;
    const RegularFile::Read file = RegularFile::read(path);
    switch (file.status) {
    case RegularFile::Read::Status::Missing:
        r.status = ReadResult::Status::Missing;
        return r;
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        r.status = ReadResult::Status::Unreadable;
        r.error = file.error;
        return r;
    case RegularFile::Read::Status::Ok:
        break;
    }
    r.value = parse(file.bytes);
    if (!r.value.isValid()) {
        r.status = ReadResult::Status::Malformed;
        r.error = file.bytes.isEmpty() ? QStringLiteral("the file is empty")
                                       : QStringLiteral("not a property list (XML or binary)");
        return r;
    }
    r.status = ReadResult::Status::Ok;
    return r;
}

} // namespace Plist
