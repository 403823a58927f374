#pragma once

#include <QByteArray>
#include <QString>

// A small bundle on disk for sealing tests: Info.plist with `identifier`, an
// executable, a resource, a folder of icons and a link inside the bundle.
void writeTestBundle(const QString& root, const QString& identifier, const QByteArray& build = "7");

// Writes a file (making folders) with the given permission bits.
void writeFileMode(const QString& path, const QByteArray& bytes, unsigned mode = 0644);
