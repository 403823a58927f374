#pragma once

// The password dialog sudo runs (as SUDO_ASKPASS) when the installation needs
// administrator rights and pkexec cannot ask: this executable with
// QVIO_ASKPASS=1 and sudo's prompt as its argument. It prints the password
// for sudo; a dismissed dialog makes the file named by
// $QVIO_ASKPASS_DISMISSED, so the updater can tell it from a wrong password.
int runAskPass(int argc, char** argv);
