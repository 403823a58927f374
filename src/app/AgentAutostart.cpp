/*
 * Decides whether the label agent starts with the user's session, and switches that on or off.
 * ofThisSession() gathers the folders, the program and the agent's lock. Under systemd a user unit
 * starts the agent, elsewhere a desktop entry in an autostart folder does. setEnabled() stores the
 * user's choice first, then changes the unit or entry and starts or stops the agent, while
 * enabled() reads the state back from the same places. Steps that can fail return a message, and
 * an empty string means success.
 */
#include "app/AgentAutostart.h"

#include "audio/Backend.h"
#include "platform/Defaults.h"
#include "platform/ProcessLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A relative path counts as unset, as the XDG base directory rules ask.
QString absoluteEnv(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() || QDir::isRelativePath(value) ? fallback : value;
}

// One argument of a desktop entry's Exec key: quoted when it holds a reserved
// character, and escaped again as the key's string value; nullopt for what
// cannot stand there.
std::optional<QString> execArgument(const QString& arg) {
    // A line break would end the Exec line and turn the rest of the path into a line of its own.
    if (arg.contains(QLatin1Char('\n')) || arg.contains(QLatin1Char('\r')))
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString out = arg;
    // A single % would start a field code such as %f. The sign is not in the reserved set, so
    // doubling it does not by itself cause quoting.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (std::any_of(arg.cbegin(), arg.cend(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (QChar c : std::as_const(out)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        out = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The second layer of escaping comes last because a reader undoes it first. For /opt/a$b the
    // quoting gives "/opt/a\$b" and this step "/opt/a\\$b"; a backslash in the path ends up as
    // four.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

// The program as a systemd ExecStart argument: quoted, with the specifier and
// variable signs doubled.
std::optional<QString> unitArgument(const QString& arg) {
    if (arg.contains(QLatin1Char('\n')) || arg.contains(QLatin1Char('\r')))
        return std::nullopt;
    QString out;
    // Backslash and double quote get a backslash in front, % and $ are written twice: /opt/5%$x
    // becomes "/opt/5%%$$x".
    for (QChar c : arg) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            out += c;
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// With --autostart, runAgent() ends at once with status 0 unless the user chose to keep labels, so
// the entry can be present for every user. unitText() leaves the flag out, because enabling the
// unit is already the choice.
QByteArray entryText(const QString& exec, bool hidden) {
    QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quorvel I/O Label Agent\n"
                       "Comment=Puts your channel labels back on the audio server after a restart\n"
                       "Exec=%1 --agent --autostart\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "X-GNOME-HiddenUnderSystemd=true\n")
            .arg(exec);
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    return text.toUtf8();
}

// Status 0, which runAgent() returns when another agent holds the lock, does not trigger
// on-failure. Its error statuses 1 and 2 do, after two seconds.
QByteArray unitText(const QString& execStart) {
    return QStringLiteral(
               "[Unit]\n"
               "Description=Quorvel I/O label agent: puts channel labels back on the audio server\n"
               "After=pipewire.service pipewire-pulse.service wireplumber.service jack.service\n"
               "\n"
               "[Service]\n"
               "ExecStart=%1 --agent\n"
               "Restart=on-failure\n"
               "RestartSec=2\n"
               "\n"
               "[Install]\n"
               "WantedBy=default.target\n")
        .arg(execStart)
        .toUtf8();
}

// Whether a desktop entry switches itself off: Hidden=true (or GNOME's own
// key) in its [Desktop Entry] group.
bool switchedOff(const QString& path) {
    // A file that is missing or cannot be opened counts as not switched off.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // Each group header sets the flag anew, so the same key in another group of the file is
        // ignored.
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            return true;
    }
    return false;
}

} // namespace

AgentAutostart::Places AgentAutostart::ofThisSession() {
    Places p;
    p.configHome = absoluteEnv("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    p.configDirs = dirs.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                                  : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The user's own unit folder under configHome is not in this list; unitInstalled() puts it in
    // front.
    p.unitDirs << absoluteEnv("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")) +
                      QStringLiteral("/systemd/user");
    p.unitDirs << QStringLiteral("/etc/systemd/user") << QStringLiteral("/usr/local/lib/systemd/user")
               << QStringLiteral("/usr/lib/systemd/user") << QStringLiteral("/lib/systemd/user");
    // systemd runs this user's services when it booted the machine and the
    // user's manager listens in the runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QFileInfo::exists(QStringLiteral("/run/systemd/system")) && !runtime.isEmpty() &&
        QFileInfo::exists(runtime + QStringLiteral("/systemd/private")))
        p.systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    p.program = QCoreApplication::applicationFilePath();
    // The same name that LabelAgent locks, so the lock's holder is the running agent.
    p.agentLock = audioServersLockPath(QStringLiteral("agent"));
    return p;
}

// The file name is the same as the installed entry's, which lets the user's file take the place of
// that one.
QString AgentAutostart::userEntryPath() const {
    return places_.configHome + QStringLiteral("/autostart/") + QLatin1String(entryName);
}

// The folders stand in order of precedence, so the first match is the entry that counts. Empty
// when there is none.
QString AgentAutostart::installedEntryPath() const {
    for (const QString& dir : places_.configDirs) {
        const QString path = dir + QStringLiteral("/autostart/") + QLatin1String(entryName);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

bool AgentAutostart::unitInstalled() const {
    QStringList dirs{places_.configHome + QStringLiteral("/systemd/user")};
    dirs << places_.unitDirs;
    return std::any_of(dirs.cbegin(), dirs.cend(), [](const QString& dir) {
        return QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(unitName));
    });
}

// Returns the message for the user; exitCode may be null. It receives -1 when there is no exit
// status to give: the call did not finish within 30 seconds, did not start or crashed.
QString AgentAutostart::runSystemctl(const QStringList& args, int* exitCode) const {
    QProcess p;
    p.start(places_.systemctl, QStringList{QStringLiteral("--user")} + args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return QStringLiteral("systemctl --user %1 did not finish").arg(args.join(QLatin1Char(' ')));
    }
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    if (code == 0)
        return {};
    const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return QStringLiteral("systemctl --user %1 failed%2")
        .arg(args.join(QLatin1Char(' ')), said.isEmpty() ? QString() : QStringLiteral(": ") + said);
}

// QSaveFile writes to a temporary file and renames it on commit(), so a failure leaves the old
// file whole. A folder that could not be made shows up as a failed open().
QString AgentAutostart::writeUserFile(const QString& path, const QByteArray& content) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.flush() || !f.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return {};
}

// An agent that runs though no unit started it (by hand, from the autostart
// entry): asked to quit as a service manager would. Only our own program run
// as the agent by this user is sent the signal.
void AgentAutostart::stopRunningAgent() const {
    // The number in the lock may since have passed to an unrelated process, so the owner and the
    // command line are both checked before the signal is sent.
    const qint64 pid = ProcessLock::holder(places_.agentLock);
    if (pid <= 0)
        return;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    struct stat st {};
    if (::stat(QFile::encodeName(proc).constData(), &st) != 0 || st.st_uid != ::getuid())
        return;
    QFile cmdline(proc + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return;
    // The arguments are separated by zero bytes. --agent must match a whole argument, and the
    // program is compared by file name alone, so a copy in another folder counts too. value(0)
    // gives an empty name if there is nothing to read.
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (!args.contains("--agent") ||
        QFileInfo(QString::fromLocal8Bit(args.value(0))).fileName() != QFileInfo(places_.program).fileName())
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
}

bool AgentAutostart::chosen(const Defaults& defaults) {
    return defaults.boolean(QLatin1String(chosenKey));
}

bool AgentAutostart::enabled() const {
    // Here only the exit status of is-enabled counts, not the stored choice. A call that fails or
    // times out reads as off.
    if (systemd()) {
        int code = -1;
        runSystemctl({QStringLiteral("is-enabled"), QString::fromLatin1(unitName)}, &code);
        return code == 0;
    }
    // If the user's own entry exists it decides alone, whatever the installed one says. The stored
    // choice is needed as well, since an agent started with --autostart quits without it.
    if (QFileInfo::exists(userEntryPath()))
        return !switchedOff(userEntryPath()) && chosen(defaults_);
    const QString installed = installedEntryPath();
    return !installed.isEmpty() && !switchedOff(installed) && chosen(defaults_);
}

QString AgentAutostart::setEnabled(bool on) const {
    // Stored and synced before anything else, so that an agent started by the autostart entry
    // reads the new value. It stays stored even when a later step returns an error.
    defaults_.set(QLatin1String(chosenKey), on);
    defaults_.sync();
    if (systemd()) {
        // An existing unit is used as it is, wherever it was found; one is written for the user
        // only when there is none.
        if (on && !unitInstalled()) {
            const std::optional<QString> exec = unitArgument(places_.program);
            if (!exec)
                return QStringLiteral("the program's path cannot be named in a systemd unit");
            const QString path =
                places_.configHome + QStringLiteral("/systemd/user/") + QLatin1String(unitName);
            if (QString error = writeUserFile(path, unitText(*exec)); !error.isEmpty())
                return error;
            // systemd has to read the new unit file before it can enable it.
            if (QString error = runSystemctl({QStringLiteral("daemon-reload")}); !error.isEmpty())
                return error;
        }
        // --now also starts or stops the unit at once, not just from the next login.
        const QString error = runSystemctl({on ? QStringLiteral("enable") : QStringLiteral("disable"),
                                            QStringLiteral("--now"), QString::fromLatin1(unitName)});
        // Disabling ends only the agent the unit started; one started by hand would go on holding
        // the lock. This is done even when systemctl failed, and its error is still returned.
        if (!on)
            stopRunningAgent();
        return error;
    }

    if (!on) {
        stopRunningAgent();
        // Written even when no entry is installed. Hidden=true makes the session pass over this
        // file and any installed one of the same name, so the bare program name is never run.
        return writeUserFile(userEntryPath(), entryText(QStringLiteral("quorvel-io"), true));
    }
    const QString installed = installedEntryPath();
    if (!installed.isEmpty() && !switchedOff(installed)) {
        // The installed entry runs it; the user's own entry only switched it off.
        if (QFileInfo::exists(userEntryPath()) && !QFile::remove(userEntryPath()))
            return QStringLiteral("cannot remove %1").arg(userEntryPath());
    } else {
        // Reached when no entry is installed or the installed one is itself switched off. The
        // visible entry written here replaces a hidden one left by an earlier switch-off.
        const std::optional<QString> exec = execArgument(places_.program);
        if (!exec)
            return QStringLiteral("the program's path cannot be named in an autostart entry");
        if (QString error = writeUserFile(userEntryPath(), entryText(*exec, false)); !error.isEmpty())
            return error;
    }
    // The entry takes effect only at the next login, so the agent is also started now. If one
    // already runs, the new process finds the lock taken and ends with status 0.
    if (!QProcess::startDetached(places_.program, {QStringLiteral("--agent")}))
        return QStringLiteral("cannot start %1 --agent").arg(places_.program);
    return {};
}
