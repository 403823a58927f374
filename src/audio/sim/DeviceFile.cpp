#include "audio/sim/DeviceFile.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using Json = rapidjson::Value;

constexpr double maxU32 = std::numeric_limits<std::uint32_t>::max();

// The first fault found, as one sentence naming where it is.
struct Fault {
    QString text;
};

QString toQString(const Json& v) {
    return QString::fromUtf8(v.GetString(), v.GetStringLength());
}

std::optional<std::uint32_t> toU32(const Json& v) {
    if (!v.IsNumber())
        return std::nullopt;
    const double d = v.GetDouble();
    if (d < 0 || d > maxU32 || std::floor(d) != d)
        return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

std::optional<FourCC> toCode(const QString& s) {
    if (s.size() != 4)
        return std::nullopt;
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    return fourCC(s.toLatin1().toStdString());
}

// The member `key` of object `o`, or nullptr.
const Json* member(const Json& o, const char* key) {
    const auto it = o.FindMember(key);
    return it == o.MemberEnd() ? nullptr : &it->value;
}

class DeviceReader {
public:
    // `text` is the device file as parsed in place: the strings of `o` lie in it.
    DeviceReader(const Json& o, int number, const QString& baseDir, const QByteArray& text)
        : o_(o), baseDir_(baseDir), text_(text) {
        where_ = QStringLiteral("device %1").arg(number);
        const Json* name = member(o, "name");
        if (name && name->IsString())
            where_ += QStringLiteral(" (\"%1\")").arg(toQString(*name));
    }

    std::optional<Fault> read(SimDevice& d) {
        if (auto f = string("name", d.name))
            return f;
        if (auto f = string("uid", d.uid))
            return f;
        if (auto f = string("manufacturer", d.manufacturer))
            return f;
        if (auto f = transport(d.transport))
            return f;
        QString icon;
        if (auto f = string("icon", icon))
            return f;
        if (!icon.isEmpty())
            d.iconPath = QDir::cleanPath(QDir(baseDir_).absoluteFilePath(icon));
        if (const Json* v = member(o_, "settable")) {
            if (!v->IsBool())
                return fault(QStringLiteral("\"settable\" must be true or false"));
            d.settable = v->GetBool();
        }
        if (auto f = side("input", d.input))
            return f;
        if (auto f = side("output", d.output))
            return f;
        if (auto f = subdevices(d.subdevices))
            return f;
        return faults(d.faults);
    }

private:
    Fault fault(const QString& what) const { return {where_ + QStringLiteral(": ") + what}; }

    std::optional<Fault> string(const char* key, QString& out) const {
        const Json* v = member(o_, key);
        if (!v)
            return std::nullopt;
        if (!v->IsString())
            return fault(QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key)));
        out = toQString(*v);
        return std::nullopt;
    }

    std::optional<Fault> transport(FourCC& out) const {
        const Json* v = member(o_, "transport");
        if (!v)
            return std::nullopt;
        std::optional<FourCC> code = v->IsString() ? toCode(toQString(*v)) : toU32(*v);
        if (!code)
            return fault(QStringLiteral("\"transport\" must be a four-character string or a number from 0 to "
                                        "4294967295"));
        out = *code;
        return std::nullopt;
    }

    std::optional<Fault> side(const char* key, SimSide& out) const {
        const Json* v = member(o_, key);
        if (!v)
            return std::nullopt;
        const QLatin1String name(key);
        if (!v->IsObject())
            return fault(QStringLiteral("\"%1\" must be an object").arg(name));
        if (const Json* buffers = member(*v, "buffers")) {
            if (!buffers->IsArray())
                return fault(
                    QStringLiteral("\"%1\".\"buffers\" must be an array of channel counts").arg(name));
            for (const Json& b : buffers->GetArray()) {
                const std::optional<std::uint32_t> n = toU32(b);
                if (!n)
                    return fault(
                        QStringLiteral("\"%1\".\"buffers\" holds something other than a channel count")
                            .arg(name));
                out.buffers.push_back(*n);
            }
        }
        if (const Json* labels = member(*v, "labels")) {
            if (!labels->IsArray())
                return fault(QStringLiteral("\"%1\".\"labels\" must be an array of strings").arg(name));
            std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
            spans.reserve(labels->Size());
            for (const Json& l : labels->GetArray()) {
                if (!l.IsString())
                    return fault(
                        QStringLiteral("\"%1\".\"labels\" holds something other than a string").arg(name));
                // Parsed in place, so every string lies in the file's text.
                spans.emplace_back(std::uint32_t(l.GetString() - text_.constData()), l.GetStringLength());
            }
            out.labels = DriverLabels(text_, std::move(spans));
        }
        return std::nullopt;
    }

    std::optional<Fault> subdevices(std::optional<QStringList>& out) const {
        const Json* v = member(o_, "subdevices");
        if (!v)
            return std::nullopt;
        if (!v->IsArray())
            return fault(QStringLiteral("\"subdevices\" must be an array of UIDs"));
        QStringList uids;
        for (const Json& u : v->GetArray()) {
            if (!u.IsString())
                return fault(QStringLiteral("\"subdevices\" holds something other than a UID string"));
            uids << toQString(u);
        }
        out = uids;
        return std::nullopt;
    }

    std::optional<Fault> faults(std::vector<SimFault>& out) const {
        const Json* v = member(o_, "fail");
        if (!v)
            return std::nullopt;
        if (!v->IsArray())
            return fault(QStringLiteral("\"fail\" must be an array of \"sel\" or \"sel:scope\" codes"));
        int index = 0;
        for (const Json& e : v->GetArray()) {
            ++index;
            const QString text = e.IsString() ? toQString(e) : QString();
            std::optional<FourCC> selector;
            std::optional<FourCC> scope;
            if (e.IsString() && text.size() == 4) {
                selector = toCode(text);
            } else if (e.IsString() && text.size() == 9 && text[4] == QLatin1Char(':')) {
                selector = toCode(text.left(4));
                scope = toCode(text.mid(5));
                if (!scope)
                    selector.reset();
            }
            if (!selector)
                return fault(QStringLiteral("\"fail\" entry %1 must be a four-character selector, optionally "
                                            "followed by ':' and a four-character scope")
                                 .arg(e.IsString() ? QLatin1Char('"') + text + QLatin1Char('"')
                                                   : QStringLiteral("#%1").arg(index)));
            out.push_back(SimFault{*selector, scope});
        }
        return std::nullopt;
    }

    const Json& o_;
    QString baseDir_;
    const QByteArray& text_;
    QString where_;
};

} // namespace

namespace DeviceFile {

Parsed parse(const QByteArray& json, const QString& baseDir) {
    Parsed result;
    // Parsed in place: the labels stay in this copy of the text (shared by
    // every side that has labels) instead of becoming strings of their own.
    // A byte order mark, as some editors save UTF-8, is not part of the JSON.
    QByteArray text = json.startsWith("\xEF\xBB\xBF") ? json.mid(3) : json;
    rapidjson::Document doc;
    // Iterative: a file nested ever deeper costs memory, never the stack.
    doc.ParseInsitu<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.data());
    if (doc.HasParseError()) {
        result.error = QStringLiteral("not valid JSON: %1 at byte %2")
                           .arg(QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError())))
                           .arg(doc.GetErrorOffset());
        return result;
    }
    if (!doc.IsObject()) {
        result.error = QStringLiteral("the top level must be an object with a \"devices\" array");
        return result;
    }
    const Json* list = member(doc, "devices");
    if (!list || !list->IsArray()) {
        result.error = QStringLiteral("\"devices\" is missing or not an array");
        return result;
    }

    const auto array = list->GetArray();
    std::vector<SimDevice> devices(array.Size());
    QSet<ObjectID> taken;
    // Labels are stored by UID: two devices with one UID would share them.
    QHash<QString, int> uidOwners;
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const Json& o = array[i];
        if (!o.IsObject()) {
            result.error = QStringLiteral("device %1: must be an object").arg(number);
            return result;
        }
        DeviceReader reader(o, number, baseDir, text);
        SimDevice& d = devices[i];
        if (const std::optional<Fault> f = reader.read(d)) {
            result.error = f->text;
            return result;
        }
        if (const Json* idValue = member(o, "id")) {
            const std::optional<std::uint32_t> id = toU32(*idValue);
            // 0 names no object and 1 is the system object.
            if (!id || *id < 2) {
                result.error = QStringLiteral("device %1: \"id\" must be a whole number from 2 to 4294967295")
                                   .arg(number);
                return result;
            }
            if (taken.contains(*id)) {
                result.error = QStringLiteral("device %1: \"id\" %2 is used twice").arg(number).arg(*id);
                return result;
            }
            taken.insert(*id);
            d.id = *id;
        }
        if (const auto owner = uidOwners.constFind(d.uid); owner != uidOwners.cend()) {
            result.error = QStringLiteral("device %1: \"uid\" \"%2\" is used twice (device %3 has it too)")
                               .arg(number)
                               .arg(d.uid)
                               .arg(*owner);
            return result;
        }
        uidOwners.insert(d.uid, number);
    }
    // Devices without an id get the free ids from 2 upwards, in file order.
    ObjectID next = 2;
    for (SimDevice& d : devices) {
        if (d.id != kUnknownObject)
            continue;
        while (taken.contains(next))
            ++next;
        d.id = next;
        taken.insert(next);
    }
    result.devices = std::move(devices);
    return result;
}

} // namespace DeviceFile
