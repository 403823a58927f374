#pragma once

#include "update/UpdateChecker.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>

class Defaults;
class UpdatePresenter;

// The application's updater as the window knows it: the update module is
// loaded, and its updater made, on the first check rather than at start-up.
// A module that cannot be loaded fails that check as an unreachable service
// does (the failure alert when the check is interactive, nothing when quiet)
// and is tried again at the next one.
class LoadedUpdater : public UpdateChecker {
public:
    // `modulePath` empty: the module beside the running executable, found
    // from its current path at each attempt.
    LoadedUpdater(UpdatePresenter& presenter, Defaults& defaults, QString modulePath = QString());
    ~LoadedUpdater() override;

    void check(bool interactive) override;

    // Whether the module has been loaded and its updater made.
    bool loaded() const { return updater_ != nullptr; }

    // The module beside the running executable.
    static QString defaultModulePath();

    // The hidden "--verify-bundle" option, run by the module at `modulePath`;
    // returns its exit status. A module that cannot be loaded is a failed
    // check (1), never a pass.
    static int verifyBundle(const QStringList& arguments, const QString& modulePath = defaultModulePath());

private:
    bool load();

    UpdatePresenter& presenter_;
    Defaults& defaults_;
    QString fixedPath_;
    QLibrary module_;
    bool reported_ = false;
    bool failedUpdate_; // started again after a new copy failed to come up
    // Made by the module's code; destroyed before anything else here. The
    // module itself is never unloaded, so its code outlives every object.
    std::unique_ptr<UpdateChecker> updater_;
};
