/*
 * Finds processes by a text in their command line or executable path, read from Linux's /proc, and
 * kills them. Searching and killing alternate until a search finds nothing, with ended processes
 * filtered out by gone.
 */
#include "ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <unistd.h>

QList<pid_t> processesMentioning(const QString& text) {
    const QByteArray needle = QFile::encodeName(text);
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == ::getpid() || gone(pid))
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        const QByteArray args = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        const QString exe =
            QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        // Arguments in cmdline are separated by zero bytes, so the text has to lie within one of
        // them.
        if (args.contains(needle) || exe.contains(text))
            found << pid;
    }
    return found;
}

bool gone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain a parenthesis, so the state letter is taken after
    // the last one: "12 (a) b) Z 1" gives Z.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

bool stopProcessesMentioning(const QString& text) {
    // At most 50 rounds with 100 ms waits, about five seconds. Searching afresh each time catches
    // processes started in the meantime.
    for (int round = 0; round < 50; ++round) {
        const QList<pid_t> left = processesMentioning(text);
        if (left.isEmpty())
            return true;
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        QTest::qWait(100);
    }
    return processesMentioning(text).isEmpty();
}
