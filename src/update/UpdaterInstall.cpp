#include "update/Updater.h"

void Updater::install(const QString& zipPath, const QString& sha) {
    Q_UNUSED(zipPath);
    Q_UNUSED(sha);
    fail(QStringLiteral("It couldn't be installed."));
}
