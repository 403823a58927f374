#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>

class Defaults;
class Hal;
class QTextStream;

// The "labels" command line: list, set, clear and restore channel labels, and
// export and import label files. The rules are LabelActions'; this reads the
// arguments and writes what people and scripts read.
namespace LabelsCommand {

// Exit statuses.
inline constexpr int done = 0;
inline constexpr int refused =
    1; // something asked was not done (a write refused, a device missing, a bad file)
inline constexpr int usage = 2; // the command line itself is wrong

struct Request {
    enum class Verb { help, list, set, clear, restore, exportLabels, importLabels };
    Verb verb = Verb::help;
    QStringList uids;            // list: at most one; set, clear, restore: one; export: any
    std::optional<bool> isInput; // set, clear: always; restore: absent for both sides
    std::int64_t ch = 0;
    QString label;
    QString file; // export: -o (empty: standard output); import: the file read
    std::optional<QString> to;
    bool json = false;
    bool all = false;
    bool dryRun = false;
};

struct UsageError {
    QString message;
};

// `args` are the arguments after "labels"; --audio= options are passed over
// (the entry point applies them).
std::variant<Request, UsageError> parse(const QStringList& args);

// Runs a parsed request; returns its exit status.
int run(const Request& request, Hal& hal, Defaults& defaults, QTextStream& out, QTextStream& err);

void printHelp(QTextStream& out);

} // namespace LabelsCommand
