#pragma once

#include <QString>

// A dpkg database of the test's own (dpkg --admindir), into which the real
// dpkg installs and removes packages of files that live anywhere, e.g. in the
// test's temporary home. Installing writes files where their paths say, so
// only root can use it.
class DpkgDatabase {
public:
    // The database is made at `admindir`; packages are built under `work`.
    DpkgDatabase(const QString& admindir, const QString& work);

    QString admindir() const { return admindir_; }

    // Builds package `name` holding the tree at `tree` (kept at its absolute
    // path) and installs it with dpkg in place of the tree. False with dpkg's
    // words in `why` when anything fails.
    bool install(const QString& name, const QString& tree, QString* why);
    // Removes package `name` (its files go).
    bool remove(const QString& name, QString* why);
    // The package dpkg-query names as the owner of `path`, or empty.
    QString owner(const QString& path) const;
    // Whether dpkg finds the installed files of `name` as it installed them.
    bool verified(const QString& name, QString* why) const;

private:
    bool run(const QString& program, const QStringList& args, QString* output) const;

    QString admindir_, work_;
};
