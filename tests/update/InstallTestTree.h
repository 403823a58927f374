#pragma once

#include <QByteArray>
#include <QString>

// Everything in a folder (paths, modes, contents, link targets) as one text:
// equal texts mean equal trees, byte for byte.
QByteArray treeDigest(const QString& folder);

// A minimal bundle whose executable prints `build`.
void writeAppBundle(const QString& root, const QByteArray& build);
