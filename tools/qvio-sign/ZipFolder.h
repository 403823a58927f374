#pragma once

#include <QString>

// Writes `folder` (its own name as the top-level entry) into a PKZip archive
// at `zipPath`, keeping permission bits and symbolic links. Returns an error
// text, or the empty text on success.
QString zipFolder(const QString& folder, const QString& zipPath);
