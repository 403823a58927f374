#pragma once

#include "update/UpdatePresenter.h"

// The alerts the application shows without the update module as well (the
// module cannot be loaded, the program is managed by the system's packages).
namespace UpdateAlerts {

inline UpdatePresenter::Alert checkFailed() {
    return {QStringLiteral("Couldn't check for updates"),
            QStringLiteral("Please check your internet connection and try again."),
            {}};
}

inline UpdatePresenter::Alert installFailed(const QString& message) {
    return {QStringLiteral("The update didn't install"),
            message + QStringLiteral("\n\nYou can keep using this version."),
            {}};
}

inline QString notInstalledMessage() {
    return QStringLiteral("It couldn't be installed.");
}

// A copy installed by the system's package manager is updated by it, never by
// replacing its own files.
inline UpdatePresenter::Alert packageManaged() {
    return {QStringLiteral("Updates come from your system"),
            QStringLiteral("Quorvel I/O was installed as a system package, so your system's package manager "
                           "keeps it up to date."),
            {},
            UpdatePresenter::Alert::Icon::Information};
}

} // namespace UpdateAlerts
