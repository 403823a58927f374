/*
 * Turns the words after "labels" into a Request and carries it out. parse() touches no device: it
 * splits options from positional words with splitWords(), checks their number and form for the
 * verb, and returns a Request or a UsageError. run() relies on those checks, finds the devices
 * through the Hal, leaves the label work to LabelActions and LabelFile, and prints results on
 * `out` and refusals on `err`. Channel outcomes pass through report(), which also counts them in a
 * Tally; the exit status of a changing command follows from that tally and, for an import, from
 * missing devices.
 */
#include "app/LabelsCommand.h"

#include "BuildConfig.h"
#include "app/ChannelArg.h"
#include "audio/CA.h"
#include "labels/LabelActions.h"
#include "labels/LabelFile.h"

#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace LabelsCommand {

namespace {

using LabelActions::ChannelOutcome;
using Result = ChannelOutcome::Result;

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString sideWord(bool isInput) {
    return isInput ? QStringLiteral("in") : QStringLiteral("out");
}

QString deviceText(const Dev& dev) {
    return dev.name + QStringLiteral(" [") + dev.uid + QLatin1Char(']');
}

QString channelText(const ChannelOutcome& o) {
    return deviceText(o.dev) + QLatin1Char(' ') + sideWord(o.isInput) + QLatin1Char(' ') +
           QString::number(o.ch);
}

// Matches the exact lower-case words; no value means neither, which parse() turns into a usage
// error.
std::optional<bool> parseSide(const QString& word) {
    if (word == QLatin1String("in"))
        return true;
    if (word == QLatin1String("out"))
        return false;
    return std::nullopt;
}

// ---- command line ----

struct Words {
    QStringList positional;
    bool json = false;
    bool all = false;
    bool dryRun = false;
    // Unset means the option was not given, an empty string that it was given an empty value;
    // parse() refuses the second.
    std::optional<QString> output;
    std::optional<QString> to;
};

// Walks the words once. `allowed` holds the option names the verb takes, so a known option under
// the wrong verb is unrecognized, as --json is for set. Of an option given twice the last value
// stands. The first error ends the walk.
std::variant<Words, UsageError> splitWords(const QStringList& args, const QStringList& allowed) {
    Words w;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // After "--" every word is positional, which is how a label such as "-10 dB" gets through.
        // A lone "-" counts as positional without it.
        if (optionsEnd || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            w.positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // An --audio= word is skipped for every verb without being in `allowed`; after "--" it
        // would be a positional word like any other.
        if (a.startsWith(QLatin1String("--audio=")))
            continue;
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (!allowed.contains(name))
            return UsageError{
                QStringLiteral("unrecognized option '%1' (put -- before a label that starts with '-')")
                    .arg(a)};
        const bool takesValue =
            name == QLatin1String("-o") || name == QLatin1String("--output") || name == QLatin1String("--to");
        std::optional<QString> value;
        if (takesValue) {
            // The value follows the first '=', so "--output=a=b" gives "a=b". Short -o has no such
            // form: "-o=a" falls through to the error.
            if (a.contains(QLatin1Char('=')) && name != QLatin1String("-o")) {
                value = a.section(QLatin1Char('='), 1);
            } else if (a == name && i + 1 < args.size()) {
                // Takes the next word whatever it starts with and steps over it, so it is not read
                // again as an option or a positional word.
                value = args[++i];
            } else {
                return UsageError{QStringLiteral("option '%1' needs a value").arg(name)};
            }
        } else if (a != name) {
            return UsageError{QStringLiteral("option '%1' takes no value").arg(name)};
        }
        // -o and --output are the only allowed names left for the last branch, so a new option
        // needs a branch of its own before it.
        if (name == QLatin1String("--json"))
            w.json = true;
        else if (name == QLatin1String("--all"))
            w.all = true;
        else if (name == QLatin1String("--dry-run"))
            w.dryRun = true;
        else if (name == QLatin1String("--to"))
            w.to = value;
        else
            w.output = value;
    }
    return w;
}

// ---- output ----

// Left-aligned columns, the widths of the widest cell; no trailing blanks.
void printTable(QTextStream& out, const std::vector<QStringList>& rows, const QList<bool>& rightAligned) {
    // The first pass finds each column's width, the second pads to it. Rows may differ in length,
    // since `widths` grows as cells turn up.
    QList<qsizetype> widths;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const QStringList& row : rows) {
        QString line = QStringLiteral("  ");
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                line += QStringLiteral("  ");
            // With a width of 2, right-aligned channel 7 becomes " 7". A column beyond the end of
            // `rightAligned` counts as left-aligned.
            line +=
                rightAligned.value(c) ? row[c].rightJustified(widths[c]) : row[c].leftJustified(widths[c]);
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out << line << '\n';
    }
}

// One device's channels as an aligned table, after a blank line unless it is the first.
void printDevice(QTextStream& out, const LabelActions::DeviceLabels& d, bool first) {
    if (!first)
        out << '\n';
    out << deviceText(d.dev) << "  " << d.dev.ins << " in / " << d.dev.outs << " out\n";
    std::vector<QStringList> rows{{QStringLiteral("side"), QStringLiteral("ch"), QStringLiteral("label"),
                                   QStringLiteral("original"), QString()}};
    for (const bool isInput : {true, false}) {
        const SideLabels& side = d.side(isInput);
        for (std::int64_t ch = 1; ch <= side.count(); ++ch) {
            // Channels count from 1 and the vectors from 0. An original without a value is one the
            // app does not know, shown here as "(unknown)" and as null in the JSON.
            const std::optional<QString>& original = side.originals[std::size_t(ch - 1)];
            rows.push_back({sideWord(isInput), QString::number(ch), side.names[std::size_t(ch - 1)],
                            original ? *original : QStringLiteral("(unknown)"),
                            side.isCustom(ch) ? QStringLiteral("custom") : QString()});
        }
    }
    printTable(out, rows, {false, true, false, false, false});
}

// The JSON listing, written device by device into a buffer that goes out
// whenever it holds a chunk: megabytes of listing reuse the same memory
// instead of touching fresh pages all the way (most of a big listing's time).
// Each piece is written at a pointer into room made for it beforehand, not
// appended through QByteArray, which a listing's 150,000 pieces felt.
class JsonListing {
public:
    // Only fills the buffer: 64 bytes hold the two pieces of 14 and 16 bytes and a number of at
    // most 20 characters. Nothing reaches the stream yet, which run() depends on when no device
    // matches.
    explicit JsonListing(QTextStream& out) : out_(out), json_(chunk, Qt::Uninitialized) {
        char* p = room(64);
        p = copy(p, "{\n  \"format\": ");
        p = number(p, LabelFile::format);
        used(copy(p, ",\n  \"devices\": ["));
    }

    void add(const LabelActions::DeviceLabels& device) {
        // The room is for the fixed text and both numbers plus the worst case of the two strings,
        // asked for in one go, because a later room() may send or move the buffer and leave `p`
        // pointing at old contents.
        char* p = room(256 + LabelFile::jsonStringRoom(device.dev.uid.size()) +
                       LabelFile::jsonStringRoom(device.dev.name.size()));
        p = copy(p, devices_++ ? ",\n    {\n      \"uid\": " : "\n    {\n      \"uid\": ");
        p = LabelFile::writeJsonString(p, device.dev.uid);
        p = copy(p, ",\n      \"name\": ");
        p = LabelFile::writeJsonString(p, device.dev.name);
        p = copy(p, ",\n      \"inputs\": ");
        p = number(p, device.dev.ins);
        p = copy(p, ",\n      \"outputs\": ");
        p = number(p, device.dev.outs);
        used(copy(p, ",\n"));
        for (const bool isInput : {true, false}) {
            const SideLabels& side = device.side(isInput);
            used(copy(room(32), isInput ? "      \"input\": [" : "      \"output\": ["));
            for (std::int64_t ch = 1; ch <= side.count(); ++ch) {
                const QString& label = side.names[std::size_t(ch - 1)];
                const std::optional<QString>& original = side.originals[std::size_t(ch - 1)];
                // A channel's fixed text and number come to at most 91 bytes with a null original,
                // within the 128; the two strings get room of their own.
                p = room(128 + LabelFile::jsonStringRoom(label.size()) +
                         LabelFile::jsonStringRoom(original ? original->size() : 0));
                p = copy(p, ch > 1 ? ",\n        { \"channel\": " : "\n        { \"channel\": ");
                p = number(p, ch);
                p = copy(p, ", \"label\": ");
                // Points at the label just written inside the buffer. It stays valid because no
                // room() comes before its last use below.
                const std::string_view quotedLabel(p, std::size_t(LabelFile::writeJsonString(p, label) - p));
                p = copy(p + quotedLabel.size(), ", \"original\": ");
                // Mostly the label itself, quoted already.
                p = !original            ? copy(p, "null")
                    : *original == label ? copy(p, quotedLabel)
                                         : LabelFile::writeJsonString(p, *original);
                used(copy(p, side.isCustom(ch) ? ", \"custom\": true }" : ", \"custom\": false }"));
            }
            p = room(32);
            // A side without channels closes on the same line, as "input": [].
            p = copy(p, side.count() ? "\n      ]" : "]");
            used(copy(p, isInput ? ",\n" : "\n"));
        }
        used(copy(room(8), "    }"));
    }

    // Has to be called once after the last device: it closes the list and sends what is still
    // held, which nothing else does. Without devices the text ends in "devices": [].
    void finish() {
        used(copy(room(16), devices_ ? "\n  ]\n}\n" : "]\n}\n"));
        send();
    }

private:
    static constexpr qsizetype chunk = 32 * 1024;

    // For a literal the length is known at compile time, less the ending zero. Two literals of
    // different length in a ?: turn into a pointer and take the string_view overload below.
    template <std::size_t N> static char* copy(char* to, const char (&piece)[N]) {
        std::memcpy(to, piece, N - 1);
        return to + N - 1;
    }
    static char* copy(char* to, std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        return to + piece.size();
    }
    // 24 characters suffice for any 64-bit number: the longest, with its sign, has 20.
    static char* number(char* to, std::int64_t n) { return std::to_chars(to, to + 24, n).ptr; }

    // Where the next `bytes` bytes go: what is held goes out first when they
    // would not fit.
    char* room(qsizetype bytes) {
        // Text is written whole between room() and used(), so what goes out ends between pieces
        // and not inside a UTF-8 character. A request larger than the buffer makes it grow, after
        // the held bytes are sent.
        if (json_.size() - used_ < bytes) {
            send();
            if (json_.size() < bytes)
                json_.resize(bytes);
        }
        return json_.data() + used_;
    }
    // Marks the bytes up to `end` as held; `end` must come from the latest room(), as an older
    // pointer may lie in a buffer since replaced.
    void used(const char* end) { used_ = end - json_.constData(); }

    // Written as the bytes they are, not turned into text and encoded again.
    void send() {
        // Text already in the stream goes first, or the bytes written straight to the device would
        // overtake it. A stream over a string has no device and takes the listing as text.
        out_.flush();
        if (QIODevice* device = out_.device())
            device->write(json_.constData(), used_);
        else
            out_ << QString::fromUtf8(json_.constData(), used_);
        used_ = 0;
    }

    QTextStream& out_;
    QByteArray json_;
    qsizetype used_ = 0;
    std::size_t devices_ = 0;
};

// Counts outcomes for the summary and the exit status: any `refused` makes the command fail.
// `wouldChange` is printed only by a dry run's summary.
struct Tally {
    int changed = 0;
    int unchanged = 0;
    int refused = 0;
    int wouldChange = 0;
};

// One line per channel: what changed on stdout, what was refused on stderr
// (`where` names the file of an import).
void report(const ChannelOutcome& o, const QString& where, QTextStream& out, QTextStream& err, Tally& tally) {
    const QString prefix = QString::fromUtf8(BuildConfig::executableName) + QStringLiteral(": ") + where;
    switch (o.result) {
    case Result::changed:
        ++tally.changed;
        out << channelText(o) << ": " << quoted(o.before) << " -> " << quoted(o.after) << '\n';
        break;
    case Result::unchanged:
        ++tally.unchanged;
        out << channelText(o) << ": already " << quoted(o.after) << '\n';
        break;
    case Result::wouldChange:
        ++tally.wouldChange;
        out << channelText(o) << ": would change " << quoted(o.before) << '\n';
        break;
    case Result::refused:
        ++tally.refused;
        // The same result covers two cases, told apart by the channel number. Channel 9 of a
        // device with 8 inputs reports "no such channel (8 inputs)"; an existing channel reports
        // the status and the label it still has.
        if (o.ch < 1 || (o.isInput ? o.dev.ins : o.dev.outs) < o.ch)
            err << prefix << channelText(o) << ": no such channel (" << (o.isInput ? o.dev.ins : o.dev.outs)
                << ' ' << (o.isInput ? "inputs" : "outputs") << ")\n";
        else
            err << prefix << channelText(o) << ": refused (status " << o.status << "), still "
                << quoted(o.after) << '\n';
        break;
    case Result::originalUnknown:
        // Counted as refused, since the restore asked for was not done, so the exit status tells
        // it.
        ++tally.refused;
        err << prefix << channelText(o)
            << ": the original label isn't known (it was renamed before this app saw it)\n";
        break;
    }
}

// A dry run prints `wouldChange` in the place of `changed`, as in "3 would change, 1 already so, 0
// refused".
void summary(QTextStream& out, const Tally& t, bool dryRun) {
    if (dryRun)
        out << t.wouldChange << " would change, " << t.unchanged << " already so, " << t.refused
            << " refused\n";
    else
        out << t.changed << " changed, " << t.unchanged << " already so, " << t.refused << " refused\n";
}

QString noDevice(const QString& uid) {
    return QString::fromUtf8(BuildConfig::executableName) + QStringLiteral(": no device with UID ") +
           quoted(uid);
}

// The device named on the command line, or an error on `err`.
std::optional<Dev> device(Hal& hal, const QString& uid, QTextStream& err) {
    std::optional<Dev> dev = LabelActions::findDevice(hal, uid);
    if (!dev)
        err << noDevice(uid) << '\n';
    return dev;
}

// Both ends count: with 8 inputs, 1 and 8 pass, 0 and 9 do not. set and clear ask here before they
// reach LabelActions; an import leaves it to report().
bool channelExists(const Dev& dev, bool isInput, std::int64_t ch, QTextStream& err) {
    const std::int64_t count = isInput ? dev.ins : dev.outs;
    if (ch >= 1 && ch <= count)
        return true;
    err << BuildConfig::executableName << ": " << deviceText(dev) << ' ' << sideWord(isInput) << ' ' << ch
        << ": no such channel (" << count << ' ' << (isInput ? "inputs" : "outputs") << ")\n";
    return false;
}

} // namespace

std::variant<Request, UsageError> parse(const QStringList& args) {
    Request r;
    // value(0) of an empty list is an empty string, so no command at all means help.
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    const auto words = [&rest](const QStringList& allowed) { return splitWords(rest, allowed); };
    const auto count = [](const Words& w, qsizetype low, qsizetype high,
                          const char* form) -> std::optional<UsageError> {
        if (w.positional.size() < low || w.positional.size() > high)
            return UsageError{QStringLiteral("usage: labels %1").arg(QLatin1String(form))};
        return std::nullopt;
    };
    const auto side = [](const QString& word) -> std::variant<bool, UsageError> {
        if (const std::optional<bool> s = parseSide(word))
            return *s;
        return UsageError{QStringLiteral("the side must be \"in\" or \"out\", not %1").arg(quoted(word))};
    };
    const auto channel = [](const QString& text) -> std::variant<std::int64_t, UsageError> {
        const std::optional<std::int64_t> ch = parseChannel(text);
        if (!ch || *ch < 1)
            return UsageError{
                QStringLiteral("the channel must be a number from 1, not %1").arg(quoted(text))};
        return *ch;
    };

    if (verb.isEmpty() || verb == QLatin1String("help") || verb == QLatin1String("--help") ||
        verb == QLatin1String("-h")) {
        r.verb = Request::Verb::help;
        return r;
    }
    // indexOf() gives -1 without a "--", and mid() then takes all the words. With one, only the
    // words before it are searched, so "-- -h" can set the label -h. A help option wins over other
    // mistakes in the words.
    const QStringList options = rest.mid(0, rest.indexOf(QStringLiteral("--")));
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        r.verb = Request::Verb::help;
        return r;
    }
    std::variant<Words, UsageError> split = UsageError{};
    if (verb == QLatin1String("list")) {
        r.verb = Request::Verb::list;
        split = words({QStringLiteral("--json")});
    } else if (verb == QLatin1String("set")) {
        r.verb = Request::Verb::set;
        split = words({});
    } else if (verb == QLatin1String("clear")) {
        r.verb = Request::Verb::clear;
        split = words({});
    } else if (verb == QLatin1String("restore")) {
        r.verb = Request::Verb::restore;
        split = words({});
    } else if (verb == QLatin1String("export")) {
        r.verb = Request::Verb::exportLabels;
        split = words({QStringLiteral("-o"), QStringLiteral("--output"), QStringLiteral("--all")});
    } else if (verb == QLatin1String("import")) {
        r.verb = Request::Verb::importLabels;
        split = words({QStringLiteral("--to"), QStringLiteral("--dry-run")});
    } else {
        return UsageError{QStringLiteral("unknown command %1").arg(quoted(verb))};
    }
    if (const UsageError* e = std::get_if<UsageError>(&split))
        return *e;
    const Words& w = std::get<Words>(split);
    r.json = w.json;
    r.all = w.all;
    r.dryRun = w.dryRun;
    r.to = w.to;
    const QStringList& p = w.positional;

    // Set here and returned only after the switch; the indexing of `p` further down needs that
    // return to come first.
    std::optional<UsageError> wrongCount;
    switch (r.verb) {
    case Request::Verb::list:
        wrongCount = count(w, 0, 1, "list [UID] [--json]");
        r.uids = p;
        break;
    case Request::Verb::set:
        wrongCount = count(w, 4, 4, "set UID in|out CH LABEL");
        break;
    case Request::Verb::clear:
        wrongCount = count(w, 3, 3, "clear UID in|out CH");
        break;
    case Request::Verb::restore:
        wrongCount = count(w, 1, 2, "restore UID [in|out]");
        break;
    case Request::Verb::exportLabels:
        // Any number of UIDs is fine. An empty file name makes run() print to `out`, so an empty
        // -o value is refused instead of being taken for that.
        r.uids = p;
        r.file = w.output.value_or(QString());
        if (w.output && w.output->isEmpty())
            return UsageError{QStringLiteral("-o needs a file name")};
        break;
    case Request::Verb::importLabels:
        wrongCount = count(w, 1, 1, "import FILE [--to UID] [--dry-run]");
        r.file = p.value(0);
        if (w.to && w.to->isEmpty())
            return UsageError{QStringLiteral("--to needs a UID")};
        break;
    case Request::Verb::help:
        break;
    }
    if (wrongCount)
        return *wrongCount;
    if (r.verb == Request::Verb::set || r.verb == Request::Verb::clear || r.verb == Request::Verb::restore) {
        // The count makes p[0] present, and for set and clear p[1] and p[2] too. A restore with
        // the UID alone leaves isInput unset, which means both sides.
        r.uids = {p[0]};
        if (p.size() > 1) {
            const std::variant<bool, UsageError> s = side(p[1]);
            if (const UsageError* e = std::get_if<UsageError>(&s))
                return *e;
            r.isInput = std::get<bool>(s);
        }
        if (p.size() > 2) {
            const std::variant<std::int64_t, UsageError> ch = channel(p[2]);
            if (const UsageError* e = std::get_if<UsageError>(&ch))
                return *e;
            r.ch = std::get<std::int64_t>(ch);
        }
        r.label = p.value(3);
    }
    return r;
}

int run(const Request& r, Hal& hal, Defaults& defaults, QTextStream& out, QTextStream& err) {
    switch (r.verb) {
    case Request::Verb::help:
        printHelp(out);
        return done;

    case Request::Verb::list: {
        const std::optional<QString> uid =
            r.uids.isEmpty() ? std::nullopt : std::optional<QString>(r.uids[0]);
        // Made before the first device, but with its opening text only held: should the UID match
        // nothing, finish() is not reached and `out` gets no half listing.
        std::optional<JsonListing> json;
        if (r.json)
            json.emplace(out);
        bool first = true;
        const std::size_t listed =
            LabelActions::list(hal, defaults, uid, [&](const LabelActions::DeviceLabels& device) {
                if (json)
                    json->add(device);
                else
                    printDevice(out, device, first);
                first = false;
            });
        if (uid && !listed) {
            err << noDevice(*uid) << '\n';
            return refused;
        }
        if (json)
            json->finish();
        return done;
    }

    case Request::Verb::set:
    case Request::Verb::clear: {
        const std::optional<Dev> dev = device(hal, r.uids[0], err);
        if (!dev)
            return refused;
        if (!channelExists(*dev, *r.isInput, r.ch, err))
            return refused;
        const ChannelOutcome o = r.verb == Request::Verb::set
                                     ? LabelActions::set(hal, defaults, *dev, *r.isInput, r.ch, r.label)
                                     : LabelActions::clear(hal, defaults, *dev, *r.isInput, r.ch);
        Tally t;
        report(o, {}, out, err, t);
        return t.refused ? refused : done;
    }

    case Request::Verb::restore: {
        const std::optional<Dev> dev = device(hal, r.uids[0], err);
        if (!dev)
            return refused;
        Tally t;
        // Inputs come before outputs; a side given on the command line skips the other.
        for (const bool isInput : {true, false}) {
            if (r.isInput && *r.isInput != isInput)
                continue;
            for (const ChannelOutcome& o : LabelActions::restoreSide(hal, defaults, *dev, isInput))
                report(o, {}, out, err, t);
        }
        summary(out, t, false);
        return t.refused ? refused : done;
    }

    case Request::Verb::exportLabels: {
        std::vector<Dev> devices;
        if (r.uids.isEmpty()) {
            devices = CA::devices(hal);
        } else {
            // Every UID is looked up before a label is read or a file written, so one unknown UID
            // stops the export whole.
            for (const QString& uid : r.uids) {
                const std::optional<Dev> dev = device(hal, uid, err);
                if (!dev)
                    return refused; // nothing written
                devices.push_back(*dev);
            }
        }
        const LabelFile::Contents contents = LabelActions::exportLabels(hal, defaults, devices, r.all);
        if (r.file.isEmpty()) {
            out << QString::fromUtf8(LabelFile::serialize(contents));
            return done;
        }
        QString error;
        if (!LabelFile::write(r.file, contents, &error)) {
            err << BuildConfig::executableName << ": " << error << '\n';
            return refused;
        }
        return done;
    }

    case Request::Verb::importLabels: {
        const LabelFile::Parsed parsed = LabelFile::read(r.file);
        if (!parsed.contents) {
            err << BuildConfig::executableName << ": " << parsed.error << '\n';
            return refused;
        }
        const LabelActions::Import result =
            LabelActions::importLabels(hal, defaults, *parsed.contents, r.to, r.dryRun);
        if (!result.error.isEmpty()) {
            err << BuildConfig::executableName << ": " << r.file << ": " << result.error << '\n';
            return refused;
        }
        Tally t;
        const QString where = r.file + QStringLiteral(": ");
        for (const LabelFile::Device& missing : result.missing) {
            // The labels of a device that isn't here count as refused: 3 inputs and 2 outputs add
            // 5 to the summary.
            const int labels = int(missing.input.labels.size() + missing.output.labels.size());
            t.refused += labels;
            err << BuildConfig::executableName << ": " << where << missing.name << " [" << missing.uid
                << "]: no such device here; its " << labels << (labels == 1 ? " label was" : " labels were")
                << " not imported\n";
        }
        for (const ChannelOutcome& o : result.channels)
            report(o, where, out, err, t);
        summary(out, t, r.dryRun);
        // The test for missing devices is not redundant: an entry without labels adds 0 to the
        // tally, yet the import still fails.
        return t.refused || !result.missing.empty() ? refused : done;
    }
    }
    // Every verb returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return usage;
}

// This text and the short forms in parse()'s count() calls are separate, so a changed command line
// needs both edited.
void printHelp(QTextStream& out) {
    const char* exe = BuildConfig::executableName;
    out << "Usage: " << exe << " labels COMMAND [ARGUMENT]...\n"
        << "List and change channel labels, and save them to label files and back.\n"
        << "\n"
        << "  list [UID] [--json]         every device (or the one with UID): each channel's\n"
        << "                              label, the driver's original and whether it is custom\n"
        << "  set UID in|out CH LABEL     set the label of channel CH of the input (in) or\n"
        << "                              output (out) side; an empty LABEL restores it\n"
        << "  clear UID in|out CH         restore the channel's original label\n"
        << "  restore UID [in|out]        restore every channel of a side, or of the device\n"
        << "  export [UID]... [-o FILE] [--all]\n"
        << "                              write a label file of the devices (all without UID):\n"
        << "                              their custom labels, or with --all every label\n"
        << "  import FILE [--to UID] [--dry-run]\n"
        << "                              apply a label file to the devices of the same UID, or\n"
        << "                              its one device onto UID; --dry-run writes nothing\n"
        << "\n"
        << "Put -- before a LABEL that starts with '-'. The label file format is described\n"
        << "in the manual page, " << exe << "(1).\n"
        << "\n"
        << "Exit status: 0 when everything asked was done, 1 when something was not (a write\n"
        << "refused, a device missing, a file unreadable or malformed), 2 for a usage error.\n";
}

} // namespace LabelsCommand
