#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// The outcomes of renaming and restoring, as the status line shows them.
// `side` is "Input" or "Output".
namespace StatusText {
QString renamed(const QString& side, std::int64_t ch, const QString& labelReadBack);
QString renameFailed(const QString& side, std::int64_t ch, std::int32_t status);
QString restored(const QString& side, std::int64_t ch, const QString& label);
QString originalUnknown(const QString& side, std::int64_t ch);
QString nothingSelected();
QString restoredAll(std::int64_t count);
QString restoredSome(std::int64_t restored, std::int64_t selected, const std::vector<std::int64_t>& unknown);
} // namespace StatusText
