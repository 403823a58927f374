#pragma once

#include <QString>
#include <optional>

// The password dialog sudo runs (as SUDO_ASKPASS) when the installation needs
// administrator rights and pkexec cannot ask: this executable with
// QVIO_ASKPASS=1 and sudo's prompt as its argument. It prints the password
// for sudo; a dismissed dialog makes the file named by
// $QVIO_ASKPASS_DISMISSED, so the updater can tell it from a wrong password.
int runAskPass(int argc, char** argv);

// The dialog itself: `prompt` above a hidden line of text. The password
// typed, or nullopt when the dialog was dismissed.
std::optional<QString> askPassword(const QString& prompt);
