#pragma once

#include "platform/LockedFile.h"

#include <QString>
#include <cstdint>
#include <vector>

// Labels kept in an audio settings file ("device.<uid>" ->
// "input.elementnames"/"output.elementnames" -> channel number text -> label),
// changed under the file's lock so that several processes can write it.
namespace StoredLabels {

struct Entry {
    QString uid;
    bool isInput = false;
    std::int64_t ch = 0;
    QString label;
};

// Every well-formed entry; a missing or malformed file gives none.
std::vector<Entry> all(const QString& file);
// Stores `label` for the channel; the empty string removes the entry (and a
// side or device left empty). Other keys of the file are kept.
LockedFile::Result store(const QString& file, const QString& uid, bool isInput, std::int64_t ch,
                         const QString& label);

} // namespace StoredLabels
