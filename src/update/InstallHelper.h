#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The administrator's side of an installation: the fixed helper that pkexec
// (through the program's polkit action) or sudo runs as root. It trusts no
// file a user can change: it copies the staged bundle into a folder only root
// can enter, checks that copy itself (signature, identifier, build, channel)
// against the anchors built into it, swaps it with the installed bundle in
// one step, and keeps the old copy until the new one has come up, else puts
// it back. Its exit status: 0 installed, 1 refused or failed, 2 a wrong
// command line.
//
//   <helper> --staged PATH --destination PATH --build N --channel NAME
//            --pid PID --confirm PATH
namespace InstallHelper {

struct Config {
    QString identifier; // the bundle identifier updates must carry
    QString teamId;
    QByteArray anchorsPem; // empty: the built-in anchors
    // Whether to wait in the background for the new copy's confirmation
    // (the product); off, the old copy is removed at once.
    bool keepUntilConfirmed = true;
};

// The command line the updater passes.
QStringList arguments(const QString& staged, const QString& destination, qint64 build, const QString& channel,
                      qint64 pid, const QString& confirmation);

int run(const QStringList& arguments, const Config& config);

} // namespace InstallHelper
