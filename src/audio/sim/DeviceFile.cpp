/*
 * Turns the JSON text of a device set into SimDevice values, or into one error message. The parser
 * calls DeviceSetReader for each token; a stack of frames tells it where it stands, and the
 * members of the current device collect in raw_ until its object closes. Only then are they
 * checked and converted, so the order of members in the file does not change which fault is told.
 * Labels stay as offsets into the parsed text, which must therefore keep its place in memory
 * during the parse. Once the parse has succeeded, parse() asks for the fault, then takes the
 * devices and hands out the missing ids.
 */
#include "audio/sim/DeviceFile.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// A double holds this value and every smaller whole number exactly, so the range test below is
// exact.
constexpr double maxU32 = std::numeric_limits<std::uint32_t>::max();

// Accepts whole numbers from 0 to 4294967295, however they were written: 2 and 2.0 both give 2,
// while -1, 2.5 and 4294967296 give nothing. The range is tested before the cast because casting a
// double outside it is undefined.
std::optional<std::uint32_t> toU32(double d) {
    if (d < 0 || d > maxU32 || std::floor(d) != d)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

// Needs exactly four printable ASCII characters, spaces included: "usb" is refused for its length,
// "usb " is accepted. The ASCII test also means toLatin1 below loses nothing.
std::optional<FourCC> toCode(const QString& s) {
    if (s.size() != 4)
        return std::nullopt;
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    return fourCC(s.toLatin1().toStdString());
}

// A member's value as the reader met it: only what the checks below look at.
struct Scalar {
    // absent means the member was not in the object, which leaves the device's default in place. A
    // null, object or array is other, which counts as present and so fails the type check: "name":
    // null is a fault, a missing name is not.
    enum class Kind { absent, string, number, boolean, other };
    Kind kind = Kind::absent;
    // Points into the text being parsed, so it is good only while that buffer lives.
    std::string_view text;
    double number = 0;
    bool boolean = false;

    static Scalar of(Kind kind) {
        Scalar s;
        s.kind = kind;
        return s;
    }
    bool present() const { return kind != Kind::absent; }
    QString string() const { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
};

// An array member ("buffers", "labels", "subdevices", "fail").
struct List {
    bool present = false;
    bool isArray = false;
    bool holdsOther = false; // an element of the wrong kind
    std::vector<std::uint32_t> counts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans; // strings, as offsets into the text
    std::vector<std::optional<std::string_view>> entries;       // "fail": absent where not a string
};

// present and isObject are kept apart so that a side left out is accepted while one of the wrong
// type is reported.
struct RawSide {
    bool present = false;
    bool isObject = false;
    List buffers;
    List labels;
};

// One device object's members, the first of each name (as a lookup by name
// finds it), checked in a fixed order once the object ends.
struct RawDevice {
    Scalar name, uid, manufacturer, transport, icon, settable, id;
    RawSide input, output;
    List subdevices, fail;
};

// Reads the device set as the parser meets it, without building a document
// first: a large set's labels stay where they lie in the text, and the only
// memory spent on them is their place.
class DeviceSetReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DeviceSetReader> {
public:
    DeviceSetReader(const QByteArray& text, const QString& baseDir) : text_(text), baseDir_(baseDir) {}

    // The handlers from here to EndArray are the parser's callbacks. They all return true, so a
    // fault in the contents does not stop the parse, and a syntax error further on is reported in
    // its place.
    bool Null() { return value(Scalar::of(Scalar::Kind::other), Kind::other); }
    bool Bool(bool b) {
        Scalar v = Scalar::of(Scalar::Kind::boolean);
        v.boolean = b;
        return value(v, Kind::other);
    }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    // 64-bit values may lose digits as doubles, but only beyond 2^53, which toU32 refuses anyway.
    bool Int64(std::int64_t i) { return number(static_cast<double>(i)); }
    bool Uint64(std::uint64_t u) { return number(static_cast<double>(u)); }
    bool Double(double d) { return number(d); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        // Nearly every value of a large set is a label: kept without the general dispatch.
        if (!skip_ && !frames_.empty() && frames_.back() == Frame::labels) {
            // The offset counts from the start of the whole text, any byte order mark included,
            // because DriverLabels is given that same text. In
            // {"devices":[{"input":{"labels":["A"]}}]} the label is stored as offset 33, length 1.
            list_->spans.emplace_back(std::uint32_t(s - text_.constData()), n);
            return true;
        }
        Scalar v = Scalar::of(Scalar::Kind::string);
        v.text = std::string_view(s, n);
        return value(v, Kind::other);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        // Keys inside a skipped container are ignored; otherwise they would only overwrite key_ to
        // no use. The next member that is read brings its own key before its value.
        if (!skip_)
            key_ = std::string_view(s, n);
        return true;
    }
    bool StartObject() { return value(Scalar::of(Scalar::Kind::other), Kind::object); }
    bool StartArray() { return value(Scalar::of(Scalar::Kind::other), Kind::array); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    // What is wrong with the set, once the whole text parsed; empty when nothing is.
    QString fault() const {
        if (!rootIsObject_)
            return QStringLiteral("the top level must be an object with a \"devices\" array");
        if (!devicesIsArray_)
            return QStringLiteral("\"devices\" is missing or not an array");
        return fault_;
    }
    // Empties the reader's list, so call it once, after the parse.
    std::vector<SimDevice> takeDevices() { return std::move(devices_); }
    QSet<ObjectID> takeIds() { return std::move(ids_); }

private:
    enum class Kind { other, object, array };
    enum class Frame { top, devices, device, input, output, buffers, labels, subdevices, fail };

    bool number(double d) {
        Scalar v = Scalar::of(Scalar::Kind::number);
        v.number = d;
        return value(v, Kind::other);
    }

    // A value (or the start of an object or array) in the place the frames say.
    bool value(const Scalar& v, Kind kind) {
        // Inside a skipped container only depth is tracked. For an unknown member {"a":[1]}, skip_
        // goes 1, 2, 1, 0, and the member after it is read normally.
        if (skip_) {
            if (kind != Kind::other)
                ++skip_;
            return true;
        }
        bool entered = false;
        if (frames_.empty()) {
            // With no frame open this is the root value. A root array is not entered, so it is
            // skipped as a whole and fault() reports it.
            rootIsObject_ = kind == Kind::object;
            entered = enterIf(rootIsObject_, Frame::top);
        } else {
            switch (frames_.back()) {
            case Frame::top:
                // devicesSeen_ makes the first "devices" count even when it is not an array; a
                // later one is skipped and cannot replace it.
                if (key_ == "devices" && !devicesSeen_) {
                    devicesSeen_ = true;
                    devicesIsArray_ = kind == Kind::array;
                    entered = enterIf(devicesIsArray_, Frame::devices);
                }
                break;
            case Frame::devices:
                entered = deviceStarts(kind);
                break;
            case Frame::device:
                entered = deviceMember(v, kind);
                break;
            case Frame::input:
            case Frame::output:
                entered = sideMember(frames_.back() == Frame::input ? raw_.input : raw_.output, kind);
                break;
            case Frame::buffers:
            case Frame::labels:
            case Frame::subdevices:
            case Frame::fail:
                element(v, kind);
                break;
            }
        }
        if (!entered && kind != Kind::other)
            skip_ = 1; // a container nobody reads: only its end is looked for
        return true;
    }

    // Pushes the frame only when the container is to be read. The result goes back to value(),
    // which starts skipping if it is false, so each container start is matched either by a frame
    // or by a step of skip_, and end() can undo the right one.
    bool enterIf(bool enter, Frame frame) {
        if (enter)
            frames_.push_back(frame);
        return enter;
    }

    bool deviceStarts(Kind kind) {
        // Counted before any check, so a faulty entry has its own position in the message.
        ++number_;
        if (!fault_.isEmpty())
            return false; // the first fault is the one told: the rest is only parsed
        if (kind != Kind::object) {
            fault_ = QStringLiteral("device %1: must be an object").arg(number_);
            return false;
        }
        // Clears what the previous device left, so that no member carries over to this one.
        raw_ = RawDevice{};
        return enterIf(true, Frame::device);
    }

    bool deviceMember(const Scalar& v, Kind kind) {
        // Keeps the first value of a repeated name. A container given for a scalar member is
        // recorded as other, and the false returned at the end has its contents skipped.
        const auto first = [&v](Scalar& into) {
            if (!into.present())
                into = v;
        };
        if (key_ == "name")
            first(raw_.name);
        else if (key_ == "uid")
            first(raw_.uid);
        else if (key_ == "manufacturer")
            first(raw_.manufacturer);
        else if (key_ == "transport")
            first(raw_.transport);
        else if (key_ == "icon")
            first(raw_.icon);
        else if (key_ == "settable")
            first(raw_.settable);
        else if (key_ == "id")
            first(raw_.id);
        else if (key_ == "input" || key_ == "output") {
            RawSide& side = key_ == "input" ? raw_.input : raw_.output;
            // A second "input" or "output" is not merged with the first; its contents are skipped.
            if (side.present)
                return false;
            side.present = true;
            side.isObject = kind == Kind::object;
            return enterIf(side.isObject, key_ == "input" ? Frame::input : Frame::output);
        } else if (key_ == "subdevices") {
            return listStarts(raw_.subdevices, kind, Frame::subdevices);
        } else if (key_ == "fail") {
            return listStarts(raw_.fail, kind, Frame::fail);
        }
        return false;
    }

    bool sideMember(RawSide& side, Kind kind) {
        if (key_ == "buffers")
            return listStarts(side.buffers, kind, Frame::buffers);
        if (key_ == "labels")
            return listStarts(side.labels, kind, Frame::labels);
        return false;
    }

    // Notes the list as present whatever its type, so that a wrong type can be reported later and
    // a repeated member is passed over.
    bool listStarts(List& list, Kind kind, Frame frame) {
        if (list.present)
            return false;
        list.present = true;
        list.isArray = kind == Kind::array;
        if (list.isArray)
            list_ = &list;
        return enterIf(list.isArray, frame);
    }

    // Files one array element by the kind of list it is in. An object or array arrives here once,
    // at its start, and is recorded as wrong; value() then skips its contents.
    void element(const Scalar& v, Kind kind) {
        List& list = *list_;
        const bool isString = v.kind == Scalar::Kind::string && kind == Kind::other;
        switch (frames_.back()) {
        case Frame::buffers:
            // A count must be a number that toU32 accepts, so [2, -1] keeps the 2 and marks the
            // list. Zero passes.
            if (const std::optional<std::uint32_t> n =
                    v.kind == Scalar::Kind::number ? toU32(v.number) : std::nullopt)
                list.counts.push_back(*n);
            else
                list.holdsOther = true;
            break;
        case Frame::labels:
        // For labels only the wrong kinds arrive here, since String() stores label strings itself;
        // UIDs of sub-devices do take the branch below.
        case Frame::subdevices:
            if (isString)
                // Parsed in place, so every string lies in the file's text.
                list.spans.emplace_back(std::uint32_t(v.text.data() - text_.constData()),
                                        std::uint32_t(v.text.size()));
            else
                list.holdsOther = true;
            break;
        default:
            // A non-string keeps its slot as an empty optional, so faults() can name it by
            // position.
            list.entries.push_back(isString ? std::optional<std::string_view>(v.text) : std::nullopt);
            break;
        }
    }

    // Closes the innermost container. The skip test comes first because a skipped container has no
    // frame: popping for it would close its parent too early.
    bool end() {
        if (skip_) {
            --skip_;
            return true;
        }
        const Frame frame = frames_.back();
        frames_.pop_back();
        switch (frame) {
        case Frame::device:
            deviceEnds();
            break;
        case Frame::buffers:
        case Frame::labels:
        case Frame::subdevices:
        case Frame::fail:
            // The array is complete; the pointer is dropped before raw_ is reset for the next
            // device.
            list_ = nullptr;
            break;
        default:
            break;
        }
        return true;
    }

    void deviceEnds() {
        SimDevice d;
        // The message gives the position and, if it is a string, the name, as in: device 2
        // ("Desk"): "uid" must be a string. The device is then dropped, and deviceStarts() refuses
        // those after it because fault_ is set.
        if (const std::optional<QString> f = read(d)) {
            fault_ = QStringLiteral("device %1").arg(number_);
            if (raw_.name.kind == Scalar::Kind::string)
                fault_ += QStringLiteral(" (\"%1\")").arg(raw_.name.string());
            fault_ += QStringLiteral(": ") + *f;
            return;
        }
        // A device without an id leaves d.id as it was; parse() fills it in once all the given ids
        // are known.
        if (raw_.id.present()) {
            const std::optional<std::uint32_t> id =
                raw_.id.kind == Scalar::Kind::number ? toU32(raw_.id.number) : std::nullopt;
            // 0 names no object and 1 is the system object.
            if (!id || *id < 2) {
                fault_ = QStringLiteral("device %1: \"id\" must be a whole number from 2 to 4294967295")
                             .arg(number_);
                return;
            }
            if (ids_.contains(*id)) {
                fault_ = QStringLiteral("device %1: \"id\" %2 is used twice").arg(number_).arg(*id);
                return;
            }
            ids_.insert(*id);
            d.id = *id;
        }
        // Labels are stored by UID: two devices with one UID would share them.
        if (const auto owner = uidOwners_.constFind(d.uid); owner != uidOwners_.cend()) {
            fault_ = QStringLiteral("device %1: \"uid\" \"%2\" is used twice (device %3 has it too)")
                         .arg(number_)
                         .arg(d.uid)
                         .arg(*owner);
            return;
        }
        // The position is stored with the UID so that a later duplicate can say which device had
        // it first.
        uidOwners_.insert(d.uid, number_);
        devices_.push_back(std::move(d));
    }

    // The device's members in a fixed order; the first fault, without "device N: ".
    std::optional<QString> read(SimDevice& d) {
        if (auto f = string(raw_.name, "name", d.name))
            return f;
        if (auto f = string(raw_.uid, "uid", d.uid))
            return f;
        if (auto f = string(raw_.manufacturer, "manufacturer", d.manufacturer))
            return f;
        if (raw_.transport.present()) {
            const Scalar& t = raw_.transport;
            std::optional<FourCC> code = t.kind == Scalar::Kind::string   ? toCode(t.string())
                                         : t.kind == Scalar::Kind::number ? toU32(t.number)
                                                                          : std::nullopt;
            if (!code)
                return QStringLiteral("\"transport\" must be a four-character string or a number from 0 to "
                                      "4294967295");
            d.transport = *code;
        }
        QString icon;
        if (auto f = string(raw_.icon, "icon", icon))
            return f;
        // A relative path is taken from baseDir and an absolute one is kept: with baseDir /sets,
        // "img/../a.png" becomes /sets/a.png. An empty string is left out because it would resolve
        // to the folder itself.
        if (!icon.isEmpty())
            d.iconPath = QDir::cleanPath(QDir(baseDir_).absoluteFilePath(icon));
        if (raw_.settable.present()) {
            if (raw_.settable.kind != Scalar::Kind::boolean)
                return QStringLiteral("\"settable\" must be true or false");
            d.settable = raw_.settable.boolean;
        }
        if (auto f = side(raw_.input, "input", d.input))
            return f;
        if (auto f = side(raw_.output, "output", d.output))
            return f;
        if (raw_.subdevices.present) {
            if (!raw_.subdevices.isArray)
                return QStringLiteral("\"subdevices\" must be an array of UIDs");
            if (raw_.subdevices.holdsOther)
                return QStringLiteral("\"subdevices\" holds something other than a UID string");
            QStringList uids;
            for (const auto& [offset, length] : raw_.subdevices.spans)
                uids << QString::fromUtf8(text_.constData() + offset, length);
            d.subdevices = uids;
        }
        return faults(d.faults);
    }

    // Returns nothing both when the member is absent, leaving out untouched, and when it was a
    // string and has been copied to out; a result is a fault message.
    static std::optional<QString> string(const Scalar& v, const char* key, QString& out) {
        if (!v.present())
            return std::nullopt;
        if (v.kind != Scalar::Kind::string)
            return QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key));
        out = v.string();
        return std::nullopt;
    }

    // "buffers" and "labels" are each optional. Their contents are moved out of raw, so this can
    // run only once per side of a device.
    std::optional<QString> side(RawSide& raw, const char* key, SimSide& out) const {
        if (!raw.present)
            return std::nullopt;
        const QLatin1String name(key);
        if (!raw.isObject)
            return QStringLiteral("\"%1\" must be an object").arg(name);
        if (raw.buffers.present) {
            if (!raw.buffers.isArray)
                return QStringLiteral("\"%1\".\"buffers\" must be an array of channel counts").arg(name);
            if (raw.buffers.holdsOther)
                return QStringLiteral("\"%1\".\"buffers\" holds something other than a channel count")
                    .arg(name);
            out.buffers = std::move(raw.buffers.counts);
        }
        if (raw.labels.present) {
            if (!raw.labels.isArray)
                return QStringLiteral("\"%1\".\"labels\" must be an array of strings").arg(name);
            if (raw.labels.holdsOther)
                return QStringLiteral("\"%1\".\"labels\" holds something other than a string").arg(name);
            // Hands over the text and the places of the labels rather than strings; the byte array
            // shares its buffer when copied.
            out.labels = DriverLabels(text_, std::move(raw.labels.spans));
        }
        return std::nullopt;
    }

    // Reads "sel" as a selector without a scope and "sel:scope" as both. "abcd:efgh" is 9
    // characters with ':' at index 4, so left(4) gives "abcd" and mid(5) gives "efgh".
    std::optional<QString> faults(std::vector<SimFault>& out) const {
        const List& fail = raw_.fail;
        if (!fail.present)
            return std::nullopt;
        if (!fail.isArray)
            return QStringLiteral("\"fail\" must be an array of \"sel\" or \"sel:scope\" codes");
        int index = 0;
        for (const std::optional<std::string_view>& e : fail.entries) {
            ++index;
            const QString text = e ? QString::fromUtf8(e->data(), qsizetype(e->size())) : QString();
            std::optional<FourCC> selector;
            std::optional<FourCC> scope;
            if (e && text.size() == 4) {
                selector = toCode(text);
            } else if (e && text.size() == 9 && text[4] == QLatin1Char(':')) {
                selector = toCode(text.left(4));
                scope = toCode(text.mid(5));
                // A bad scope also clears the selector, so the check below reports it instead of
                // the entry passing as one without a scope.
                if (!scope)
                    selector.reset();
            }
            // A string is quoted in the message as it was written; anything else is named by its
            // position from 1, such as #2.
            if (!selector)
                return QStringLiteral("\"fail\" entry %1 must be a four-character selector, optionally "
                                      "followed by ':' and a four-character scope")
                    .arg(e ? QLatin1Char('"') + text + QLatin1Char('"') : QStringLiteral("#%1").arg(index));
            out.push_back(SimFault{*selector, scope});
        }
        return std::nullopt;
    }

    // A reference, so the byte array passed in must outlive the reader and must not be reallocated
    // while offsets into it are being taken.
    const QByteArray& text_;
    QString baseDir_;

    std::vector<Frame> frames_;
    std::size_t skip_ = 0; // depth inside a container nobody reads
    std::string_view key_;
    List* list_ = nullptr; // the array being read

    bool rootIsObject_ = false;
    bool devicesSeen_ = false;
    bool devicesIsArray_ = false;
    int number_ = 0; // of the device being read, from 1
    RawDevice raw_;
    QString fault_;

    std::vector<SimDevice> devices_;
    QSet<ObjectID> ids_;
    QHash<QString, int> uidOwners_;
};

} // namespace

namespace DeviceFile {

Parsed parse(QByteArray json, const QString& baseDir) {
    Parsed result;
    // Parsed in place: the labels stay in the text (shared by every side that
    // has labels) instead of becoming strings of their own.
    QByteArray text = std::move(json);
    // A byte order mark, as some editors save UTF-8, is not part of the JSON.
    const qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // data() detaches the array from any copy the caller still holds, so the parser's writes stay
    // in this one. The stream is given no length: it ends at the null byte QByteArray keeps after
    // its data.
    rapidjson::InsituStringStream stream(text.data() + start);
    DeviceSetReader reader(text, baseDir);
    rapidjson::Reader parser;
    // Iterative: a file nested ever deeper costs memory, never the stack.
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag;
    // The parser checks UTF-8 a character at a time, several times slower than
    // the text's own check; a text that fails that check is parsed checking as
    // it goes, for the parser's message and place of the first bad byte.
    const rapidjson::ParseResult parsed =
        QByteArrayView(text).sliced(start).isValidUtf8()
            ? parser.Parse<flags>(stream, reader)
            : parser.Parse<flags | rapidjson::kParseValidateEncodingFlag>(stream, reader);
    if (parsed.IsError()) {
        // On an error the result carries the message and no devices, even if some were read before
        // it. The offset counts from the stream's start, after any byte order mark.
        result.error = QStringLiteral("not valid JSON: %1 at byte %2")
                           .arg(QString::fromUtf8(rapidjson::GetParseError_En(parsed.Code())))
                           .arg(parsed.Offset());
        return result;
    }
    result.error = reader.fault();
    if (!result.error.isEmpty())
        return result;

    std::vector<SimDevice> devices = reader.takeDevices();
    // Holds the ids given anywhere in the file, so a device without one cannot take an id that a
    // later device asks for.
    QSet<ObjectID> taken = reader.takeIds();
    // Devices without an id get the free ids from 2 upwards, in file order.
    ObjectID next = 2;
    for (SimDevice& d : devices) {
        if (d.id != kUnknownObject)
            continue;
        // next only moves forward. If five devices give none, 2, none, 4, none, the ids become 3,
        // 2, 5, 4, 6.
        while (taken.contains(next))
            ++next;
        d.id = next;
        taken.insert(next);
    }
    result.devices = std::move(devices);
    return result;
}

} // namespace DeviceFile
