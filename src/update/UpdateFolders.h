#pragma once

#include <QString>
#include <chrono>

// The update folders ("qvio-update-" and 8 hexadecimal digits) in the
// temporary folder: made fresh for every download, removed when the update
// fails, and once the new copy runs after it succeeded.
namespace UpdateFolders {

// A fresh folder under `tempDir` that only we can enter, made exclusively so
// that nobody can have prepared it; empty when none could be made.
QString make(const QString& tempDir);

// Removes `folder` and everything in it, never following links out of it.
void remove(const QString& folder);

// Removes the update folders in `tempDir` that belong to this user and were
// last changed more than `age` ago: what interrupted updates left.
// Returns how many were removed.
int removeStale(const QString& tempDir, std::chrono::seconds age = std::chrono::hours(24));

} // namespace UpdateFolders
