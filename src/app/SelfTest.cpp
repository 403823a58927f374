/*
 * Writes a text report of the system and its devices to the given stream, then renames a channel
 * if the arguments ask for it. The listing comes before the rename and so shows the old labels;
 * the rename's own line reads the name back afterwards, showing what actually took effect. A
 * rename with too few values, an unknown uid or an unusable channel prints nothing.
 */
#include "app/SelfTest.h"

#include "app/ChannelArg.h"
#include "audio/CA.h"
#include "icons/IconChoice.h"

#include <QSizeF>
#include <QSysInfo>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

namespace {

// "6.1.0-18-amd64" -> "6.1.0": the kernel release's leading numbers, up to
// three, each after a dot; 0 for any that is missing.
QString systemVersion() {
    const QString release = QSysInfo::kernelVersion();
    QStringList parts;
    qsizetype at = 0;
    while (parts.size() < 3) {
        qsizetype end = at;
        while (end < release.size() && release[end] >= u'0' && release[end] <= u'9')
            ++end;
        // An empty run of digits, as after a trailing dot, ends the scan; the padding below fills
        // the rest.
        if (end == at)
            break;
        // Going through a number drops leading zeros, so "05" becomes "5".
        parts << QString::number(release.mid(at, end - at).toULongLong());
        // Only a dot leads on to another number: "6.12-rc1" stops at the hyphen with two parts and
        // ends as "6.12.0".
        if (end >= release.size() || release[end] != u'.')
            break;
        at = end + 1;
    }
    while (parts.size() < 3)
        parts << QStringLiteral("0");
    return parts.join(u'.');
}

// The shortest text that reads back as the same number, with at least one
// decimal digit: 32 -> "32.0", 0.5 -> "0.5".
QString decimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, ec == std::errc() ? end - buf : 0);
    // Whole numbers come out of to_chars without a point and get one here. Exponent forms such as
    // "1e+22", and "inf" or "nan", are left alone, since a suffix would spoil them.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')) &&
        !s.contains(QLatin1Char('i')))
        s += QStringLiteral(".0");
    return s;
}

// Channels count from 1. A side without channels shows "-" and is not asked for a name.
QString firstLabel(Hal& hal, const Dev& dev, FourCC scope, std::int64_t channels) {
    return channels > 0 ? CA::name(hal, dev.id, scope, 1) : QStringLiteral("-");
}

void printDevice(Hal& hal, const Dev& d, const Icons::OtherFormatSize& otherIconFormats, QTextStream& out) {
    const QSizeF icon = Icons::pointSize(hal, d, otherIconFormats);
    out << "  " << d.name << "  [" << d.uid << "]  " << d.ins << " in / " << d.outs << " out  in1='"
        << firstLabel(hal, d, Scope::input, d.ins) << "' out1='" << firstLabel(hal, d, Scope::output, d.outs)
        << "'  icon=(" << decimal(icon.width()) << ", " << decimal(icon.height()) << ")\n";
}

void rename(const QStringList& args, Hal& hal, QTextStream& out) {
    const qsizetype at = args.indexOf(QStringLiteral("--rename"));
    // Four values must follow the flag: uid, side, channel and label. With the flag at index 1,
    // that takes at least six arguments.
    if (at < 0 || args.size() - at - 1 < 4)
        return;
    const QString& uid = args[at + 1];
    const QString& side = args[at + 2];
    const QString& label = args[at + 4];

    const std::vector<Dev> devs = CA::devices(hal);
    const auto dev = std::find_if(devs.begin(), devs.end(), [&uid](const Dev& d) { return d.uid == uid; });
    if (dev == devs.end())
        return;
    // A channel outside the HAL's element range cannot be addressed: the run
    // ends as for one that does not parse.
    const std::optional<std::int64_t> ch = parseChannel(args[at + 3]);
    if (!ch || *ch < 0 || *ch > std::int64_t(UINT32_MAX))
        return;
    // Only the exact word "in" selects the input side; any other word means output.
    const FourCC scope = side == QLatin1String("in") ? Scope::input : Scope::output;

    // The status is printed whether or not the call succeeded, so a failure shows up in the output
    // and not in the exit code.
    const OSStatus status = CA::setName(hal, dev->id, scope, *ch, label);
    out << "rename " << dev->name << ' ' << side << ' ' << *ch << " -> '" << label << "': status " << status
        << ", now '" << CA::name(hal, dev->id, scope, *ch) << "'\n";
}

} // namespace

int runSelfTest(const QStringList& args, Hal& hal, const Icons::OtherFormatSize& otherIconFormats,
                QTextStream& out) {
    out << "Quorvel I/O self-test on Linux " << systemVersion() << '\n';
    for (const Dev& d : CA::devices(hal))
        printDevice(hal, d, otherIconFormats, out);
    rename(args, hal, out);
    // Pushes out what the stream still buffers, so the report is complete when the caller carries
    // on.
    out.flush();
    return 0;
}
