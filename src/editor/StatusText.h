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
// A restore whose write the audio layer refused or did not keep; a status of
// 0 means the write was accepted but the label read back differs.
QString restoreFailed(const QString& side, std::int64_t ch, std::int32_t status);
QString nothingSelected();
QString restoredAll(std::int64_t count);
// Some of the selection was not restored: no original known for `unknown`,
// the write not kept for `failed`.
QString restoredSome(std::int64_t restored, std::int64_t selected, const std::vector<std::int64_t>& unknown,
                     const std::vector<std::int64_t>& failed = {});

// How much of the side the filter shows.
QString filterShown(std::int64_t shown, std::int64_t total);

// Undo and Redo of one step, named as the Edit menu names it.
QString undone(const QString& step);
QString redone(const QString& step);
QString undoFailed(const QString& step, const std::vector<std::int64_t>& channels);
QString redoFailed(const QString& step, const std::vector<std::int64_t>& channels);
} // namespace StatusText
