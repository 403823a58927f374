#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The process that outlives the application after an installation
// ("qvio-relaunch", this executable with the hidden option "--relaunch"): it
// waits for the application to end, starts the new copy and waits for it to
// say that it came up. Then it removes the old copy and the update folder;
// otherwise it puts the old copy back, starts it, and that copy tells the
// user the update could not be installed.
namespace Relaunch {

struct Plan {
    qint64 pid = 0;       // the application that must end first
    QString destination;  // the installed bundle
    QString updateFolder; // removed at the end; the new copy's confirmation is made in it
    // The stage folder holding the old copy after the swap, when we swapped
    // ourselves; empty when the administrator's helper did (it keeps and
    // restores the old copy itself).
    QString stage;
    qint64 newBuild = 0; // the build that was installed
    int lockFd = -1;     // the destination's lock, held until the end
    // The program that runs the relaunch; empty: this very executable,
    // wherever the installation moved it.
    QString program;
};

// The hidden option and the environment variables between the relaunch, the
// new copy and the old one.
inline constexpr char option[] = "--relaunch";
inline constexpr char confirmVariable[] = "QVIO_UPDATE_CONFIRM";
inline constexpr char failedVariable[] = "QVIO_UPDATE_FAILED";

// How long the new copy has to come up.
inline constexpr std::chrono::seconds confirmTimeout{10};

// The confirmation file in `updateFolder`.
QString confirmation(const QString& updateFolder);

QStringList arguments(const Plan& plan);
std::optional<Plan> parse(const QStringList& arguments);

// Starts the relaunch process, detached from us, with the lock handed on.
bool start(const Plan& plan);

// The relaunch process's work; returns its exit status.
int run(const Plan& plan);

// The executable of the bundle at `bundle`: its CFBundleExecutable in
// Contents/Linux (a plain name), else the program's own name.
QString executableOf(const QString& bundle);

// In the started copy: makes the confirmation file named by the
// environment (once) and reports whether this copy was started after a failed
// update. Both variables are cleared.
void confirmCameUp();
bool startedAfterFailedUpdate();

} // namespace Relaunch
