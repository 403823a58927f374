#include "audio/sim/DeviceFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double maxU32 = std::numeric_limits<std::uint32_t>::max();

// The first fault found, as one sentence naming where it is.
struct Fault {
    QString text;
};

std::optional<std::uint32_t> toU32(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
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

class DeviceReader {
public:
    DeviceReader(const QJsonObject& o, int number, const QString& baseDir) : o_(o), baseDir_(baseDir) {
        where_ = QStringLiteral("device %1").arg(number);
        const QJsonValue name = o.value(QLatin1String("name"));
        if (name.isString())
            where_ += QStringLiteral(" (\"%1\")").arg(name.toString());
    }

    std::optional<Fault> read(SimDevice& d) {
        if (auto f = string(QStringLiteral("name"), d.name))
            return f;
        if (auto f = string(QStringLiteral("uid"), d.uid))
            return f;
        if (auto f = string(QStringLiteral("manufacturer"), d.manufacturer))
            return f;
        if (auto f = transport(d.transport))
            return f;
        QString icon;
        if (auto f = string(QStringLiteral("icon"), icon))
            return f;
        if (!icon.isEmpty())
            d.iconPath = QDir::cleanPath(QDir(baseDir_).absoluteFilePath(icon));
        if (o_.contains(QLatin1String("settable"))) {
            const QJsonValue v = o_.value(QLatin1String("settable"));
            if (!v.isBool())
                return fault(QStringLiteral("\"settable\" must be true or false"));
            d.settable = v.toBool();
        }
        if (auto f = side(QStringLiteral("input"), d.input))
            return f;
        if (auto f = side(QStringLiteral("output"), d.output))
            return f;
        if (auto f = subdevices(d.subdevices))
            return f;
        return faults(d.faults);
    }

private:
    Fault fault(const QString& what) const { return {where_ + QStringLiteral(": ") + what}; }

    std::optional<Fault> string(const QString& key, QString& out) const {
        if (!o_.contains(key))
            return std::nullopt;
        const QJsonValue v = o_.value(key);
        if (!v.isString())
            return fault(QStringLiteral("\"%1\" must be a string").arg(key));
        out = v.toString();
        return std::nullopt;
    }

    std::optional<Fault> transport(FourCC& out) const {
        if (!o_.contains(QLatin1String("transport")))
            return std::nullopt;
        const QJsonValue v = o_.value(QLatin1String("transport"));
        std::optional<FourCC> code = v.isString() ? toCode(v.toString()) : toU32(v);
        if (!code)
            return fault(QStringLiteral("\"transport\" must be a four-character string or a number from 0 to "
                                        "4294967295"));
        out = *code;
        return std::nullopt;
    }

    std::optional<Fault> side(const QString& key, SimSide& out) const {
        if (!o_.contains(key))
            return std::nullopt;
        const QJsonValue v = o_.value(key);
        if (!v.isObject())
            return fault(QStringLiteral("\"%1\" must be an object").arg(key));
        const QJsonObject s = v.toObject();
        const QJsonValue buffers = s.value(QLatin1String("buffers"));
        if (!buffers.isUndefined()) {
            if (!buffers.isArray())
                return fault(
                    QStringLiteral("\"%1\".\"buffers\" must be an array of channel counts").arg(key));
            // Iterated as const: a range-for over a non-const array would copy it.
            const QJsonArray bs = buffers.toArray();
            for (const QJsonValue& b : bs) {
                const std::optional<std::uint32_t> n = toU32(b);
                if (!n)
                    return fault(
                        QStringLiteral("\"%1\".\"buffers\" holds something other than a channel count")
                            .arg(key));
                out.buffers.push_back(*n);
            }
        }
        const QJsonValue labels = s.value(QLatin1String("labels"));
        if (!labels.isUndefined()) {
            if (!labels.isArray())
                return fault(QStringLiteral("\"%1\".\"labels\" must be an array of strings").arg(key));
            const QJsonArray ls = labels.toArray();
            // By reference into the array: a QJsonValue per label would copy each one out.
            for (const auto& l : ls) {
                if (!l.isString())
                    return fault(
                        QStringLiteral("\"%1\".\"labels\" holds something other than a string").arg(key));
            }
            out.labels = ls;
        }
        return std::nullopt;
    }

    std::optional<Fault> subdevices(std::optional<QStringList>& out) const {
        if (!o_.contains(QLatin1String("subdevices")))
            return std::nullopt;
        const QJsonValue v = o_.value(QLatin1String("subdevices"));
        if (!v.isArray())
            return fault(QStringLiteral("\"subdevices\" must be an array of UIDs"));
        QStringList uids;
        const QJsonArray us = v.toArray();
        for (const QJsonValue& u : us) {
            if (!u.isString())
                return fault(QStringLiteral("\"subdevices\" holds something other than a UID string"));
            uids << u.toString();
        }
        out = uids;
        return std::nullopt;
    }

    std::optional<Fault> faults(std::vector<SimFault>& out) const {
        if (!o_.contains(QLatin1String("fail")))
            return std::nullopt;
        const QJsonValue v = o_.value(QLatin1String("fail"));
        if (!v.isArray())
            return fault(QStringLiteral("\"fail\" must be an array of \"sel\" or \"sel:scope\" codes"));
        int index = 0;
        const QJsonArray es = v.toArray();
        for (const QJsonValue& e : es) {
            ++index;
            const QString text = e.toString();
            std::optional<FourCC> selector;
            std::optional<FourCC> scope;
            if (e.isString() && text.size() == 4) {
                selector = toCode(text);
            } else if (e.isString() && text.size() == 9 && text[4] == QLatin1Char(':')) {
                selector = toCode(text.left(4));
                scope = toCode(text.mid(5));
                if (!scope)
                    selector.reset();
            }
            if (!selector)
                return fault(QStringLiteral("\"fail\" entry %1 must be a four-character selector, optionally "
                                            "followed by ':' and a four-character scope")
                                 .arg(e.isString() ? QLatin1Char('"') + text + QLatin1Char('"')
                                                   : QStringLiteral("#%1").arg(index)));
            out.push_back(SimFault{*selector, scope});
        }
        return std::nullopt;
    }

    const QJsonObject& o_;
    QString baseDir_;
    QString where_;
};

} // namespace

namespace DeviceFile {

Parsed parse(const QByteArray& json, const QString& baseDir) {
    Parsed result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("not valid JSON: %1 at byte %2")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("the top level must be an object with a \"devices\" array");
        return result;
    }
    const QJsonValue list = doc.object().value(QLatin1String("devices"));
    if (!list.isArray()) {
        result.error = QStringLiteral("\"devices\" is missing or not an array");
        return result;
    }

    const QJsonArray array = list.toArray();
    std::vector<SimDevice> devices(static_cast<std::size_t>(array.size()));
    QSet<ObjectID> taken;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QJsonValue v = array.at(i);
        if (!v.isObject()) {
            result.error = QStringLiteral("device %1: must be an object").arg(number);
            return result;
        }
        const QJsonObject o = v.toObject();
        DeviceReader reader(o, number, baseDir);
        SimDevice& d = devices[static_cast<std::size_t>(i)];
        if (const std::optional<Fault> f = reader.read(d)) {
            result.error = f->text;
            return result;
        }
        if (o.contains(QLatin1String("id"))) {
            const std::optional<std::uint32_t> id = toU32(o.value(QLatin1String("id")));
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
