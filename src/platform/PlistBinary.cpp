/*
 * Decodes and encodes the bplist00 form: an 8-byte header, the objects, a table of their offsets
 * and a 32-byte trailer. The reader starts at the trailer, checks the table against the size, then
 * follows references from the top object; object() keeps track of depth, cycles and sharing around
 * decode(), which turns one object into a QVariant. The writer first flattens the tree into
 * numbered objects with add(), then encode() writes them once their number has fixed the width of
 * a reference. Both hold the state of a single list, so the functions at the end make a new one
 * for each call.
 */
#include "platform/PlistBinary.h"

#include "platform/Plist.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;

// Object markers: the high nibble is the kind, the low one a size or count.
enum Marker : unsigned {
    kindSimple = 0x0,
    kindInteger = 0x1,
    kindReal = 0x2,
    kindDate = 0x3,
    kindData = 0x4,
    kindAscii = 0x5,
    kindUtf16 = 0x6,
    kindUid = 0x8,
    kindArray = 0xA,
    kindSet = 0xC,
    kindDictionary = 0xD,
};

// Keeps a bare pointer into the caller's bytes, which must outlive the reader. Decoded strings and
// data are copies, so the resulting tree does not depend on them.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(quint64(bytes.size())) {}

    QVariant read(QString& error) {
        if (!readTrailer()) {
            error = error_;
            return {};
        }
        QVariant root = object(top_, 0);
        if (!root.isValid())
            error = error_;
        return root;
    }

private:
    // Big-endian: the bytes 01 02 give 258. There is no bounds check here, so the caller must have
    // checked the range, and width must not exceed 8.
    quint64 be(quint64 at, quint64 width) const {
        quint64 v = 0;
        for (quint64 i = 0; i < width; ++i)
            v = (v << 8) | data_[at + i];
        return v;
    }

    // The first reason is kept, since it lies closest to the cause. The invalid QVariant lets a
    // caller record the reason and return in one statement.
    QVariant fail(const QString& why) {
        if (error_.isEmpty())
            error_ = why;
        return {};
    }

    QVariant tooShared() {
        return fail(QStringLiteral("binary property list sharing its objects so often that it would hold "
                                   "more than %1 values")
                        .arg(expansionLimit_));
    }

    bool readTrailer() {
        // The smallest list is 8 + 1 + 32 = 41 bytes. Passing this also keeps the subtraction
        // below from wrapping.
        if (size_ < quint64(headerSize + 1 + trailerSize)) {
            fail(QStringLiteral("binary property list too short (%1 bytes)").arg(size_));
            return false;
        }
        const quint64 t = size_ - trailerSize;
        // The trailer's first six bytes are skipped. Then come the two widths, one byte each, and
        // three 8-byte numbers: object count, top object, table offset.
        offsetSize_ = data_[t + 6];
        refSize_ = data_[t + 7];
        count_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        table_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            fail(QStringLiteral("binary property list with offset size %1 and reference size %2")
                     .arg(offsetSize_)
                     .arg(refSize_));
            return false;
        }
        // The order matters: table_ > t is ruled out before t - table_ is computed, and dividing
        // avoids the overflow that count_ * offsetSize_ could have. With the table at 100, the
        // trailer at 110 and 2-byte offsets, at most 5 objects pass.
        if (table_ < quint64(headerSize) || table_ > t || count_ == 0 ||
            count_ > (t - table_) / offsetSize_ || top_ >= count_) {
            fail(QStringLiteral("binary property list with an offset table out of bounds"));
            return false;
        }
        // Allocated only now that count_ is known to be bounded by the file's size.
        state_.assign(count_, State::Unread);
        height_.assign(count_, 0);
        expanded_.assign(count_, 0);
        // A 41-byte file may expand to 8 * 41 + 4096 = 4424 values. Without sharing, a tree has at
        // most one value per object and one per key, which stays well below the limit.
        expansionLimit_ = 8 * size_ + 4096;
        cache_.resize(count_);
        return true;
    }

    // The count of a data, string or container object: in the marker's low
    // nibble, or after it as an integer object when 15 or more.
    bool length(quint64& at, unsigned nibble, quint64& out) {
        if (nibble != 0x0f) {
            out = nibble;
            return true;
        }
        // Sizes 0 to 3 stand for 1, 2, 4 or 8 bytes. Since at < table_ holds after this test,
        // table_ - at - 1 below cannot wrap.
        if (at >= table_ || (data_[at] >> 4) != kindInteger || (data_[at] & 0x0f) > 3) {
            fail(QStringLiteral("binary property list with a malformed count at offset %1").arg(at));
            return false;
        }
        const quint64 width = quint64(1) << (data_[at] & 0x0f);
        if (width > table_ - at - 1) {
            fail(QStringLiteral("binary property list with a count beyond its end at offset %1").arg(at));
            return false;
        }
        out = be(at + 1, width);
        // Leaves at on the first byte of the content. For 4F 10 14 the count is read from the
        // integer 10 14, giving 20, and at ends up just after the 14.
        at += 1 + width;
        return true;
    }

    // Whether count units of unit bytes fit between at and the offset table.
    bool fits(quint64 at, quint64 count, quint64 unit) {
        // Dividing keeps a huge count from overflowing a product. Callers pass a unit of at least
        // 1, and rely on this check before they allocate room for count items.
        if (at > table_ || count > (table_ - at) / unit) {
            fail(QStringLiteral("binary property list with an object of %1 items running past its end")
                     .arg(count));
            return false;
        }
        return true;
    }

    // Every reference is resolved here, the top object's included, so that decode() runs with a
    // checked index and depth and its result is cached for later references.
    QVariant object(quint64 index, int depth) {
        if (index >= count_)
            return fail(
                QStringLiteral("binary property list referring to object %1 of %2").arg(index).arg(count_));
        switch (state_[index]) {
        // A scalar has height 1, so it passes at depth maxDepth and fails one level deeper, the
        // same border as for an object read for the first time.
        case State::Done:
            // A shared object is read once; placed deeper than where it was
            // first met, it must still keep within the nesting limit.
            if (depth + height_[index] > PlistBinary::maxDepth + 1)
                return fail(QStringLiteral("binary property list nested deeper than %1 levels")
                                .arg(PlistBinary::maxDepth));
            return cache_[index];
        // The object is still being decoded further up the call chain, so following it again would
        // never end.
        case State::Reading:
            return fail(
                QStringLiteral("binary property list holding itself (a cycle through object %1)").arg(index));
        case State::Unread:
            break;
        }
        if (depth > PlistBinary::maxDepth)
            return fail(QStringLiteral("binary property list nested deeper than %1 levels")
                            .arg(PlistBinary::maxDepth));
        // Must be set before decode(), which may come back to this index through its children.
        state_[index] = State::Reading;
        // Cleared because an object read earlier may have left its own figures here. decode() sets
        // them only for containers, so a scalar ends with height 1 and one value.
        childHeight_ = 0;
        childValues_ = 0;
        QVariant value = decode(index, depth);
        // The state stays at Reading here, which does no harm: a failed object makes each
        // container around it fail too, and the read ends.
        if (!value.isValid())
            return {};
        state_[index] = State::Done;
        height_[index] = childHeight_ + 1;
        expanded_[index] = childValues_ + 1;
        cache_[index] = value;
        return value;
    }

    QVariant decode(quint64 index, int depth) {
        // Within the table, because object() has checked the index and readTrailer() the room for
        // count_ entries.
        const quint64 offset = be(table_ + index * offsetSize_, offsetSize_);
        if (offset < quint64(headerSize) || offset >= table_)
            return fail(QStringLiteral("binary property list with object %1 at offset %2, out of bounds")
                            .arg(index)
                            .arg(offset));
        const unsigned marker = data_[offset];
        const unsigned kind = marker >> 4, nibble = marker & 0x0f;
        quint64 at = offset + 1;
        // A break leads to the unknown object message at the end. A plain empty return is for
        // cases where length(), fits() or a nested object() has already recorded the reason.
        switch (kind) {
        case kindSimple:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            break;
        case kindInteger: {
            if (nibble > 4)
                break;
            const quint64 width = quint64(1) << nibble;
            if (!fits(at, width, 1))
                return {};
            // Integers of 1, 2 and 4 bytes are unsigned, so FF is 255. Only from 8 bytes on is the
            // top bit a sign, where eight FF bytes give -1.
            if (width < 8)
                return QVariant(qint64(be(at, width)));
            if (width == 8)
                return QVariant(qint64(be(at, 8)));
            // 128 bits: what fits in 64 bits as signed or unsigned is read, nothing wider.
            const quint64 high = be(at, 8), low = be(at + 8, 8);
            // A zero upper half with the top bit of low set is a positive number above the signed
            // range: 2^63 stays 9223372036854775808 as quint64 instead of turning negative.
            if (high == 0 && low > quint64(std::numeric_limits<qint64>::max()))
                return QVariant(low);
            // An upper half of all ones is the sign extension of a negative number, and fits 64
            // bits only if low has its top bit set as well.
            if (high == 0 || (high == ~quint64(0) && (low >> 63) != 0))
                return QVariant(qint64(low));
            return fail(QStringLiteral("binary property list with an integer wider than 64 bits"));
        }
        case kindReal: {
            if (nibble != 2 && nibble != 3)
                break;
            const quint64 width = quint64(1) << nibble;
            if (!fits(at, width, 1))
                return {};
            if (width == 4)
                return QVariant(double(std::bit_cast<float>(quint32(be(at, 4)))));
            return QVariant(std::bit_cast<double>(be(at, 8)));
        }
        case kindDate:
            // When fits() fails, its reason is already recorded, and the message after the switch
            // does not replace it.
            if (nibble != 3 || !fits(at, 8, 1))
                break;
            return QVariant::fromValue(Plist::Date{std::bit_cast<double>(be(at, 8))});
        case kindData: {
            quint64 n = 0;
            if (!length(at, nibble, n) || !fits(at, n, 1))
                return {};
            return QVariant(QByteArray(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
        }
        case kindAscii: {
            quint64 n = 0;
            if (!length(at, nibble, n) || !fits(at, n, 1))
                return {};
            return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
        }
        case kindUtf16: {
            quint64 n = 0;
            // The count is in UTF-16 units, not bytes or characters: a character outside the basic
            // plane counts as two units and takes four bytes.
            if (!length(at, nibble, n) || !fits(at, n, 2))
                return {};
            QString s(qsizetype(n), Qt::Uninitialized);
            // Built from single bytes, so the result does not depend on the machine's byte order
            // or on the alignment of the data.
            for (quint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(char16_t(be(at + 2 * i, 2)));
            return QVariant(s);
        }
        case kindUid: {
            // The low nibble is the width less one: 0x80 has one byte, 0x83 has four.
            const quint64 width = quint64(nibble) + 1;
            if (width > 8 || !fits(at, width, 1))
                break;
            return QVariant::fromValue(Plist::Uid{be(at, width)});
        }
        case kindArray: {
            quint64 n = 0;
            if (!length(at, nibble, n) || !fits(at, n, refSize_))
                return {};
            QVariantList list;
            list.reserve(qsizetype(n));
            int tallest = 0;
            quint64 values = 0;
            for (quint64 i = 0; i < n; ++i) {
                const quint64 ref = be(at + i * refSize_, refSize_);
                QVariant item = object(ref, depth + 1);
                if (!item.isValid())
                    return {};
                // Read from the tables by index, because a cached child does not touch
                // childHeight_ or childValues_.
                tallest = std::max(tallest, height_[ref]);
                // Two references to one scalar make 2 + 1 = 3 values, two references to that array
                // make 7, then 15 and so on. Testing after each item stops this early and keeps
                // the sum from overflowing.
                values += expanded_[ref];
                if (values > expansionLimit_)
                    return tooShared();
                list.append(std::move(item));
            }
            // Set only after the loop, since reading a child through object() overwrites both
            // fields.
            childHeight_ = tallest;
            childValues_ = values;
            return QVariant(std::move(list));
        }
        case kindDictionary: {
            quint64 n = 0;
            if (!length(at, nibble, n) || !fits(at, n, 2 * refSize_))
                return {};
            QVariantMap map;
            int tallest = 0;
            quint64 values = 0;
            // All key references come first, then all values: with two entries the order is k0 k1
            // v0 v1, so the value of key i is at n + i.
            for (quint64 i = 0; i < n; ++i) {
                const QVariant key = object(be(at + i * refSize_, refSize_), depth + 1);
                if (!key.isValid())
                    return {};
                if (key.typeId() != QMetaType::QString)
                    return fail(
                        QStringLiteral("binary property list with a dictionary key that is not a string"));
                const quint64 ref = be(at + (n + i) * refSize_, refSize_);
                QVariant value = object(ref, depth + 1);
                if (!value.isValid())
                    return {};
                // The key's height is left out without loss: a key is a string of height 1, and
                // its value at the same depth is at least as tall.
                tallest = std::max(tallest, height_[ref]);
                // The added 1 is the key.
                values += expanded_[ref] + 1;
                if (values > expansionLimit_)
                    return tooShared();
                // If a key occurs twice, the later value replaces the earlier one.
                map.insert(key.toString(), std::move(value));
            }
            childHeight_ = tallest;
            childValues_ = values;
            return QVariant(std::move(map));
        }
        case kindSet:
            return fail(
                QStringLiteral("binary property list holding a set, which has no place in the settings"));
        default:
            break;
        }
        return fail(QStringLiteral("binary property list with an unknown object (marker 0x%1) at offset %2")
                        .arg(marker, 2, 16, QLatin1Char('0'))
                        .arg(offset));
    }

    enum class State : unsigned char { Unread, Reading, Done };

    const unsigned char* data_;
    quint64 size_;
    // Taken from the trailer. table_ is also where the objects' bytes must end, and count_ bounds
    // each reference.
    quint64 offsetSize_ = 0, refSize_ = 0, count_ = 0, top_ = 0, table_ = 0;
    // This vector, cache_, height_ and expanded_ are parallel, indexed by object number. The
    // entries of the other three mean something only once the state is Done.
    std::vector<State> state_;
    std::vector<QVariant> cache_;
    std::vector<int> height_; // containers nested in a read object, itself included
    int childHeight_ = 0;     // of the object decode() just read, its own level excluded
    // Values in a read object counted as often as they are referred to: what
    // any walk of the tree (writing it back, comparing it) visits. Objects
    // shared again and again would make that exponential in the file's size.
    std::vector<quint64> expanded_;
    // The same for the object decode() just read, without counting the object itself.
    quint64 childValues_ = 0;
    quint64 expansionLimit_ = 0;
    QString error_;
};

// The fewest bytes that hold the value, from 1 to 8: 255 needs 1, 256 needs 2. The test of width
// comes first because a shift by 64 bits would be undefined.
unsigned widthFor(quint64 largest) {
    unsigned width = 1;
    while (width < 8 && (largest >> (8 * width)) != 0)
        ++width;
    return width;
}

// Highest byte first, the inverse of be(). Bits above width bytes are dropped, so the caller must
// pick a width that is large enough.
void appendBe(QByteArray& out, quint64 v, unsigned width) {
    for (unsigned i = width; i-- > 0;)
        out.append(char((v >> (8 * i)) & 0xff));
}

// The tree flattened into objects (each container followed by what it holds),
// then written in one pass once the width of a reference is known.
class Writer {
public:
    QByteArray write(const QVariant& root) {
        // The root is added first and so becomes object 0, which the trailer names as the top
        // object.
        if (add(root, 0) < 0)
            return {};
        // The largest reference is the last index: 256 objects still need only one byte, 257 need
        // two.
        const unsigned refSize = widthFor(objects_.size() - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(objects_.size());
        for (const Object& o : objects_) {
            offsets.push_back(quint64(out.size()));
            encode(out, o, refSize);
        }
        const quint64 table = quint64(out.size());
        // The table starts after the last object, so a width that holds its position holds every
        // object's offset too.
        const unsigned offsetSize = widthFor(table);
        out.reserve(out.size() + qsizetype(offsets.size() * offsetSize) + trailerSize);
        for (quint64 o : offsets)
            appendBe(out, o, offsetSize);
        // The trailer that readTrailer() expects: 6 + 1 + 1 + 8 + 8 + 8 = 32 bytes, with top
        // object 0.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBe(out, objects_.size(), 8);
        appendBe(out, 0, 8);
        appendBe(out, table, 8);
        return out;
    }

private:
    // For a container, value is only an empty list or map that tells encode() the kind. The
    // contents are in refs.
    struct Object {
        QVariant value;
        std::vector<quint64> refs; // a dictionary's keys, then its values
    };

    // Equal strings share one object, whether they are keys or values: {"a": "a"} becomes two
    // objects, the dictionary and one string that it refers to twice.
    qint64 addString(const QString& s) {
        const auto known = strings_.constFind(s);
        if (known != strings_.cend())
            return qint64(*known);
        const quint64 index = objects_.size();
        objects_.push_back({QVariant(s), {}});
        strings_.insert(s, index);
        return qint64(index);
    }

    // The object's index, or -1 when the value cannot be stored.
    qint64 add(const QVariant& v, int depth) {
        // The same limit as in the reader, so a tree accepted here is not too deep to be read
        // back.
        if (depth > PlistBinary::maxDepth)
            return -1;
        const int type = v.typeId();
        if (type == QMetaType::QString)
            return addString(v.toString());
        // Taken before the children are added, so a container's number is lower than those of the
        // objects newly added for its contents.
        const quint64 index = objects_.size();
        if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
            // A QStringList is stored under the list type as well, which leaves encode() one kind
            // of array to handle.
            objects_.push_back({QVariant(QMetaType::fromType<QVariantList>()), {}});
            const QVariantList list = v.toList();
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant& item : list) {
                const qint64 child = add(item, depth + 1);
                if (child < 0)
                    return -1;
                refs.push_back(quint64(child));
            }
            // Reached by index, since adding children may have reallocated objects_ and left a
            // reference to the element dangling.
            objects_[index].refs = std::move(refs);
            return qint64(index);
        }
        if (type == QMetaType::QVariantMap) {
            objects_.push_back({QVariant(QMetaType::fromType<QVariantMap>()), {}});
            const QVariantMap map = v.toMap();
            std::vector<quint64> refs(size_t(map.size()) * 2);
            size_t i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                const qint64 key = addString(it.key());
                const qint64 value = add(it.value(), depth + 1);
                if (value < 0)
                    return -1;
                refs[i] = quint64(key);
                refs[size_t(map.size()) + i] = quint64(value);
            }
            objects_[index].refs = std::move(refs);
            return qint64(index);
        }
        // Containers were handled above, so this judges single values only. An invalid QVariant or
        // an invalid QDateTime makes the whole write fail.
        if (!Plist::isStorable(v))
            return -1;
        objects_.push_back({v, {}});
        return qint64(index);
    }

    // The counterpart of length(): a string of 14 ASCII characters starts with 5E, one of 20 with
    // 5F 10 14.
    static void appendMarker(QByteArray& out, unsigned kind, quint64 count) {
        if (count < 15) {
            out.append(char((kind << 4) | unsigned(count)));
            return;
        }
        out.append(char((kind << 4) | 0x0f));
        appendInteger(out, count);
    }

    static void appendInteger(QByteArray& out, quint64 v) {
        // Only the 8-byte form is signed: negative values take all 8 bytes.
        const unsigned nibble = v <= 0xff ? 0 : v <= 0xffff ? 1 : v <= 0xffffffff ? 2 : 3;
        out.append(char((kindInteger << 4) | nibble));
        appendBe(out, v, 1u << nibble);
    }

    static void encode(QByteArray& out, const Object& o, unsigned refSize) {
        const QVariant& v = o.value;
        switch (v.typeId()) {
        case QMetaType::QVariantList:
            appendMarker(out, kindArray, o.refs.size());
            for (quint64 r : o.refs)
                appendBe(out, r, refSize);
            return;
        case QMetaType::QVariantMap:
            // refs holds a key and a value for each entry, hence half its size.
            appendMarker(out, kindDictionary, o.refs.size() / 2);
            for (quint64 r : o.refs)
                appendBe(out, r, refSize);
            return;
        case QMetaType::QString: {
            const QString s = v.toString();
            // A single character from 0x80 up puts the whole string in UTF-16. An empty string
            // counts as ASCII and is the lone byte 50.
            const bool ascii = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii) {
                appendMarker(out, kindAscii, quint64(s.size()));
                out.append(s.toLatin1());
            } else {
                appendMarker(out, kindUtf16, quint64(s.size()));
                for (QChar c : s)
                    appendBe(out, c.unicode(), 2);
            }
            return;
        }
        case QMetaType::Bool:
            out.append(char(v.toBool() ? 0x09 : 0x08));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is widened too, so reals are written in the 8-byte form, which holds any
            // float exactly.
            out.append(char((kindReal << 4) | 3));
            appendBe(out, std::bit_cast<quint64>(v.toDouble()), 8);
            return;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            appendMarker(out, kindData, quint64(b.size()));
            out.append(b);
            return;
        }
        case QMetaType::QDateTime:
            out.append(char((kindDate << 4) | 3));
            appendBe(out, std::bit_cast<quint64>(Plist::Date::fromDateTime(v.toDateTime()).seconds), 8);
            return;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort: {
            const quint64 u = v.toULongLong();
            // The 8-byte form would be read back as negative. With a zero upper half, the reader's
            // 128-bit branch returns the same quint64.
            if (u > quint64(std::numeric_limits<qint64>::max())) {
                // Above the signed range: the 16-byte form, as unsigned.
                out.append(char((kindInteger << 4) | 4));
                appendBe(out, 0, 8);
                appendBe(out, u, 8);
            } else {
                appendInteger(out, u);
            }
            return;
        }
        default:
            break;
        }
        // The ids of these two types are assigned at run time, so they cannot be case labels.
        if (v.typeId() == qMetaTypeId<Plist::Date>()) {
            out.append(char((kindDate << 4) | 3));
            appendBe(out, std::bit_cast<quint64>(v.value<Plist::Date>().seconds), 8);
        } else if (v.typeId() == qMetaTypeId<Plist::Uid>()) {
            const quint64 u = v.value<Plist::Uid>().value;
            // Widths are rounded up to 1, 2, 4 or 8: 70000 needs three bytes and is written in
            // four, with marker 83.
            const unsigned width = widthFor(u) <= 1 ? 1 : widthFor(u) <= 2 ? 2 : widthFor(u) <= 4 ? 4 : 8;
            out.append(char((kindUid << 4) | (width - 1)));
            appendBe(out, u, width);
        } else {
            // The remaining signed integer types.
            appendInteger(out, quint64(v.toLongLong()));
        }
    }

    // An object's position here is its number in the file, so the order must not change once
    // references have been handed out.
    std::vector<Object> objects_;
    QHash<QString, quint64> strings_;
};

} // namespace

namespace PlistBinary {

// The version digits are left out on purpose of the test: a list of another version then reaches
// read() and is reported as such, instead of being tried as XML.
bool looksBinary(const QByteArray& bytes) {
    return bytes.startsWith("bplist");
}

QVariant read(const QByteArray& bytes, QString& error) {
    if (!bytes.startsWith("bplist00")) {
        // Percent-encoded so that control or other unprintable bytes in the header stay legible in
        // the message.
        error = QStringLiteral("binary property list of an unknown version (%1)")
                    .arg(QString::fromLatin1(bytes.left(8).toPercentEncoding()));
        return {};
    }
    return Reader(bytes).read(error);
}

// Empty when the tree is nested too deeply or holds a value that cannot be stored; no partial list
// is returned.
QByteArray write(const QVariant& root) {
    return Writer().write(root);
}

} // namespace PlistBinary
