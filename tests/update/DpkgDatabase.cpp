/*
 * Drives the dpkg tools as child processes against a private admin folder. Each command goes
 * through run, which reduces it to success or failure plus its output; install packs a tree into a
 * package and lets dpkg put it back, and the other methods act on or query what was installed.
 */
#include "DpkgDatabase.h"

#include "update/core/BundleSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

DpkgDatabase::DpkgDatabase(const QString& admindir, const QString& work) : admindir_(admindir), work_(work) {
    for (const char* folder : {"info", "updates", "triggers"})
        QDir().mkpath(admindir_ + u'/' + QLatin1String(folder));
    for (const char* file : {"status", "available"}) {
        QFile f(admindir_ + u'/' + QLatin1String(file));
        // Append creates a missing file but keeps the content of an existing one, which WriteOnly
        // alone would truncate.
        f.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    QDir().mkpath(work_);
}

bool DpkgDatabase::run(const QString& program, const QStringList& args, QString* output) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dpkg run by root looks for ldconfig and start-stop-daemon on the PATH.
    env.insert(QStringLiteral("PATH"),
               env.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
    p.setProcessEnvironment(env);
    // Error output is merged in, so the callers' text includes the tool's complaints as well as
    // its normal output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to five minutes. False also covers a program that could not be started; one still
    // running is killed and given ten seconds to end.
    const bool finished = p.waitForFinished(300000);
    if (!finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool DpkgDatabase::install(const QString& name, const QString& tree, QString* why) {
    const QString stage = work_ + u'/' + name;
    // Files left from an earlier build under this name would otherwise end up in the package.
    QDir(stage).removeRecursively();
    QDir().mkpath(stage + QStringLiteral("/DEBIAN"));
    QFile control(stage + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly)) {
        *why = control.errorString();
        return false;
    }
    control.write("Package: " + name.toUtf8() +
                  "\nVersion: 1.0\nArchitecture: all\nMaintainer: Tests <tests@example.invalid>\n"
                  "Description: files of a test\n");
    // Closing flushes the control file to disk before dpkg-deb reads it.
    control.close();
    // The tree must be an absolute path: with stage /w/demo and tree /home/t/App the copy goes to
    // /w/demo/home/t/App, which dpkg unpacks to /home/t/App because instdir is the root.
    QDir().mkpath(QFileInfo(stage + tree).absolutePath());
    if (!BundleSwap::copyTree(tree, stage + tree, why))
        return false;
    const QString deb = work_ + u'/' + name + QStringLiteral(".deb");
    // Uncompressed: the program's executable is large and compressing it is no part of the test.
    if (!run(QStringLiteral("dpkg-deb"),
             {QStringLiteral("-Znone"), QStringLiteral("--root-owner-group"), QStringLiteral("--build"),
              stage, deb},
             why))
        return false;
    // Both removals wait until the package is built, so an earlier failure leaves the tree in
    // place; if dpkg itself fails after this, the tree is already gone.
    QDir(stage).removeRecursively();
    // dpkg puts the tree back itself, as its own.
    QDir(tree).removeRecursively();
    return run(QStringLiteral("dpkg"),
               {QStringLiteral("--admindir=") + admindir_, QStringLiteral("--instdir=/"),
                QStringLiteral("--force-not-root"), QStringLiteral("--install"), deb},
               why);
}

bool DpkgDatabase::remove(const QString& name, QString* why) {
    return run(QStringLiteral("dpkg"),
               {QStringLiteral("--admindir=") + admindir_, QStringLiteral("--instdir=/"),
                QStringLiteral("--force-not-root"), QStringLiteral("--remove"), name},
               why);
}

QString DpkgDatabase::owner(const QString& path) const {
    QString output;
    if (!run(QStringLiteral("dpkg-query"),
             {QStringLiteral("--admindir=") + admindir_, QStringLiteral("--search"), path}, &output))
        return {};
    // The package name is the text before the first colon, so "demo: /home/t/App" gives "demo".
    return output.section(u':', 0, 0).trimmed();
}

bool DpkgDatabase::verified(const QString& name, QString* why) const {
    QString output;
    const bool ran = run(QStringLiteral("dpkg"),
                         {QStringLiteral("--admindir=") + admindir_, QStringLiteral("--instdir=/"),
                          QStringLiteral("--verify"), name},
                         &output);
    *why = output;
    // A zero exit status is not enough: any output, warnings included, counts as a mismatch. The
    // caller gets that text in both cases.
    return ran && output.trimmed().isEmpty();
}
