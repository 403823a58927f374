/*
 * Writes WirePlumber rules that give a device's ALSA nodes their channel names. fromHal() gathers
 * the nodes, positions and labels into a Device, installedFormat() picks Lua or JSON by the
 * WirePlumber version, and write() renders the matching rule and stores it at rulePath(). The path
 * depends only on the format and the UID, so isWritten() and remove() find the files again without
 * any stored record. Errors travel back as text in Outcome.
 */
#include "labels/PermanentNames.h"

#include "audio/CA.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <unistd.h>

namespace PermanentNames {

namespace {

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config, as the XDG rules ask.
    return QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
}

// A file name of the device's own: every character that is not plainly safe
// is percent-encoded, so two UIDs never share a file.
QString fileStem(const QString& uid) {
    // A slash is encoded too, so the UID "a/b" becomes "a%2Fb" and stays one file name. The
    // percent sign is itself encoded, which keeps the result unique. Changing this scheme would
    // orphan rules already written.
    return QStringLiteral("51-quorvel-io-") + QString::fromLatin1(QUrl::toPercentEncoding(uid, "-_."));
}

// One line of a comment: what a description may hold that would end it.
QString commentSafe(QString text) {
    // Each such character becomes one space. A line break left in would end the comment, and the
    // rest of the description would be read as part of the rules.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

// A JSON string literal, as PipeWire's parser reads it.
QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString jsonArray(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items)
        quoted << jsonString(item);
    return QStringLiteral("[ ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" ]");
}

// A Lua string literal: UTF-8 passes as it is, quotes, backslashes and
// control characters are escaped.
QString luaString(const QString& text) {
    // Control characters become a backslash and three decimal digits. The padding matters because
    // Lua reads up to three digits: a tab followed by 5 is written \0095, while \95 would be read
    // as one character, the underscore.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\%1").arg(c.unicode(), 3, 10, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString header(const Device& device, const char* comment) {
    const QString c = QLatin1String(comment);
    // Both values go in through one arg() call, so a "%2" inside a description is kept as text and
    // not taken for a placeholder.
    return c +
           QStringLiteral(" Permanent channel names for \"%1\" (%2), written by Quorvel I/O.\n")
               .arg(commentSafe(device.description), commentSafe(device.uid)) +
           c +
           QStringLiteral(
               " Quorvel I/O removes this file when asked to; WirePlumber reads it when it makes\n") +
           c +
           QStringLiteral(" the device's nodes (the device plugged in again, or WirePlumber restarted).\n");
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    // QSaveFile does not create folders, and the WirePlumber folder may not exist yet. mkpath()
    // also succeeds when it is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    // A full disk must not leave a short file in place of the old one: the
    // data is flushed and synced, and checked, before the rename.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0 || file.error() != QFileDevice::NoError || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString luaRule(const Device& device) {
    QString text = header(device, "--");
    for (const Node& node : device.nodes) {
        // Each node gets its own rule. The lists are quoted twice, first as JSON and then as a Lua
        // string: FL and FR become [ "FL", "FR" ] and then "[ \"FL\", \"FR\" ]".
        text += QStringLiteral("table.insert(alsa_monitor.rules, {\n"
                               "  matches = {\n"
                               "    {\n"
                               "      { \"node.name\", \"equals\", %1 },\n"
                               "    },\n"
                               "  },\n"
                               "  apply_properties = {\n"
                               "    [\"audio.position\"] = %2,\n"
                               "    [\"node.channel-names\"] = %3,\n"
                               "  },\n"
                               "})\n")
                    .arg(luaString(node.name), luaString(jsonArray(node.positions)),
                         luaString(jsonArray(node.channelNames)));
    }
    return text;
}

QString jsonRule(const Device& device) {
    QString text = header(device, "#");
    text += QStringLiteral("monitor.alsa.rules = [\n");
    // The nodes share one array here, unlike the separate inserts in luaRule(). No commas are
    // needed between the objects, since PipeWire's relaxed JSON takes white space as a separator.
    for (const Node& node : device.nodes) {
        // The values are strings holding JSON, as PipeWire reads these properties.
        text += QStringLiteral("  {\n"
                               "    matches = [\n"
                               "      { node.name = %1 }\n"
                               "    ]\n"
                               "    actions = {\n"
                               "      update-props = {\n"
                               "        audio.position = %2\n"
                               "        node.channel-names = %3\n"
                               "      }\n"
                               "    }\n"
                               "  }\n")
                    .arg(jsonString(node.name), jsonString(jsonArray(node.positions)),
                         jsonString(jsonArray(node.channelNames)));
    }
    return text + QStringLiteral("]\n");
}

QString rulePath(Format format, const QString& uid) {
    const QString base = configHome() + QStringLiteral("/wireplumber/");
    return format == Format::lua
               ? base + QStringLiteral("main.lua.d/") + fileStem(uid) + QStringLiteral(".lua")
               : base + QStringLiteral("wireplumber.conf.d/") + fileStem(uid) + QStringLiteral(".conf");
}

std::optional<Format> formatForVersion(const QString& versionOutput) {
    static const QRegularExpression version(QStringLiteral("libwireplumber (\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = version.match(versionOutput);
    if (!m.hasMatch())
        return std::nullopt;
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    // Versions before 0.5 read Lua rules, later ones the JSON form: 0.4 gives lua, while 0.5 and
    // 1.0 give json. Major has to be tested too, or 1.0 would count as older than 0.5.
    return major == 0 && minor < 5 ? Format::lua : Format::json;
}

std::optional<Format> installedFormat() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    // Blocks the caller for up to five seconds. The wait also fails when the program could not be
    // started. After kill(), the second wait lets the process end before `p` is destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    return formatForVersion(QString::fromUtf8(p.readAllStandardOutput()));
}

std::optional<Device> fromHal(Hal& hal, ObjectID id) {
    const PropertyAddress address{Sel::alsaNodes, Scope::global, 0};
    if (!hal.hasProperty(id, address))
        return std::nullopt;
    QVariant* ref = nullptr;
    std::uint32_t size = sizeof ref;
    const OSStatus status = hal.getPropertyData(id, address, size, &ref);
    // Takes ownership before the status is looked at, so the value is freed on each return path.
    const std::unique_ptr<QVariant> nodes(ref);
    if (status != 0 || !nodes || nodes->typeId() != QMetaType::QVariantList)
        return std::nullopt;

    Device device;
    device.uid = CA::str(hal, id, Sel::deviceUID);
    device.description = CA::str(hal, id, Sel::name);
    const auto customIns = hal.customNames(device.uid, true);
    const auto customOuts = hal.customNames(device.uid, false);
    const auto custom = [&](bool isInput, std::int64_t ch) -> std::optional<QString> {
        // When the HAL supplies a map of custom names it is final: a channel not in it has no
        // custom label. Only without a map is the channel's name asked for, and an empty one
        // counts as none.
        const auto& names = isInput ? customIns : customOuts;
        if (names)
            return names->contains(ch) ? std::optional(names->value(ch)) : std::nullopt;
        const QString label = CA::name(hal, id, isInput ? Scope::input : Scope::output, ch);
        return label.isEmpty() ? std::nullopt : std::optional(label);
    };
    std::int64_t nextIn = 1;
    std::int64_t nextOut = 1;
    for (const QVariant& entry : nodes->toList()) {
        const QVariantMap map = entry.toMap();
        const int capture = map.value(QStringLiteral("capture")).toInt();
        const int playback = map.value(QStringLiteral("playback")).toInt();
        const QStringList positions = map.value(QStringLiteral("positions")).toStringList();
        // Channel numbers run on across nodes, separately per side. Two capture nodes of 2 and 8
        // channels cover inputs 1 to 2 and 3 to 10. The counters move before the checks below, so
        // a skipped node still uses up its channels and later nodes keep the right numbers.
        const std::int64_t first = capture ? nextIn : nextOut;
        nextIn += capture;
        nextOut += playback;
        // A node of both sides shares one list of names between them: left as it is.
        if ((capture > 0) == (playback > 0) || positions.size() != capture + playback)
            continue;
        Node node{map.value(QStringLiteral("name")).toString(), positions, {}};
        // A channel without a label gets its position as its name, so the list stays as long as
        // `positions` and later names do not shift.
        for (int i = 0; i < positions.size(); ++i)
            node.channelNames << custom(capture > 0, first + i).value_or(positions[i]);
        if (!node.name.isEmpty())
            device.nodes.push_back(std::move(node));
    }
    // Without a UID there is no file name of its own to write to, and without nodes the rule would
    // match nothing.
    if (device.uid.isEmpty() || device.nodes.empty())
        return std::nullopt;
    return device;
}

bool isWritten(const QString& uid) {
    // Both formats count, since the file may date from a time when the other one was in use.
    return QFileInfo::exists(rulePath(Format::lua, uid)) || QFileInfo::exists(rulePath(Format::json, uid));
}

Outcome write(const Device& device, Format format) {
    Outcome outcome;
    outcome.path = rulePath(format, device.uid);
    const QString text = format == Format::lua ? luaRule(device) : jsonRule(device);
    // The result is not needed here: `error` is filled on failure and stays as it was on success.
    writeAtomically(outcome.path, text.toUtf8(), outcome.error);
    return outcome;
}

Outcome remove(const QString& uid) {
    Outcome outcome;
    for (Format format : {Format::lua, Format::json}) {
        const QString path = rulePath(format, uid);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // and such a link is removed too.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        // With no file found, path and error stay unset. With both present, path ends as the JSON
        // one; a failed removal returns at once with the path it failed on.
        outcome.path = path;
        QFile file(path);
        if (!file.remove()) {
            outcome.error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
            return outcome;
        }
    }
    return outcome;
}

} // namespace PermanentNames
