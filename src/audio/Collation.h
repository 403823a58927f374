#pragma once

#include <QCollator>
#include <QLocale>

// Name ordering as the user's locale sorts text, ignoring case.
namespace Collation {
// The locale that governs sorting: LC_ALL, else LC_COLLATE, else LANG
// (the first one set and non-empty), as POSIX resolves LC_COLLATE.
QLocale collationLocale();
QCollator userCollator();
} // namespace Collation
