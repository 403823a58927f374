/*
 * Turns the outcome of a rename, restore, filter, undo or redo into the sentence shown for it,
 * from the arguments alone and with no state kept. Two private helpers give a channel and a list
 * of channel numbers the same form across the messages, so wording changes there reach several of
 * them.
 */
#include "editor/StatusText.h"

#include <QStringList>

namespace StatusText {

namespace {
// The number is printed as passed, so a caller holding a row index must convert it first: "Output"
// and 3 give "Output 3".
QString channel(const QString& side, std::int64_t ch) {
    return side + QLatin1Char(' ') + QString::number(ch);
}

// Keeps the order and any duplicates: 2, 5, 7 becomes "2, 5, 7". An empty list gives an empty
// string, so callers need at least one channel for a complete sentence.
QString numbers(const std::vector<std::int64_t>& channels) {
    QStringList list;
    for (std::int64_t ch : channels)
        list << QString::number(ch);
    return list.join(QStringLiteral(", "));
}
} // namespace

QString renamed(const QString& side, std::int64_t ch, const QString& labelReadBack) {
    return channel(side, ch) + QStringLiteral(" renamed to \"") + labelReadBack + QStringLiteral("\".");
}

QString renameFailed(const QString& side, std::int64_t ch, std::int32_t status) {
    return QStringLiteral("Could not rename ") + channel(side, ch) + QStringLiteral(" (error ") +
           QString::number(status) + QStringLiteral(").");
}

QString restored(const QString& side, std::int64_t ch, const QString& label) {
    return channel(side, ch) + QStringLiteral(" restored to the original label \"") + label +
           QStringLiteral("\".");
}

QString originalUnknown(const QString& side, std::int64_t ch) {
    return channel(side, ch) +
           QStringLiteral(": the original label isn't known (it was renamed before this app "
                          "saw it). Type the label you want.");
}

QString restoreFailed(const QString& side, std::int64_t ch, std::int32_t status) {
    // Without this branch an accepted write whose label did not stick would be reported as "(error
    // 0)".
    if (status == 0)
        return QStringLiteral("Could not restore ") + channel(side, ch) + QLatin1Char('.');
    return QStringLiteral("Could not restore ") + channel(side, ch) + QStringLiteral(" (error ") +
           QString::number(status) + QStringLiteral(").");
}

QString nothingSelected() {
    return QStringLiteral("Select one or more channels first, then click Restore Original Names.");
}

QString restoredAll(std::int64_t count) {
    return QStringLiteral("Restored the original labels for ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" channel.") : QStringLiteral(" channels."));
}

// Each list adds its sentence only when it has entries. With 3 restored of 6, unknown 4 and failed
// 7 and 8, the text is "Restored 3 of 6. Original label unknown for channel 4. Could not restore
// channel 7, 8." The counts are not checked against the lists.
QString restoredSome(std::int64_t restored, std::int64_t selected, const std::vector<std::int64_t>& unknown,
                     const std::vector<std::int64_t>& failed) {
    QString text = QStringLiteral("Restored ") + QString::number(restored) + QStringLiteral(" of ") +
                   QString::number(selected) + QLatin1Char('.');
    if (!unknown.empty())
        text += QStringLiteral(" Original label unknown for channel ") + numbers(unknown) + QLatin1Char('.');
    if (!failed.empty())
        text += QStringLiteral(" Could not restore channel ") + numbers(failed) + QLatin1Char('.');
    return text;
}

// The plural follows the total, not the shown count: "1 of 8 channels shown." but "1 of 1 channel
// shown."
QString filterShown(std::int64_t shown, std::int64_t total) {
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(total) +
           (total == 1 ? QStringLiteral(" channel shown.") : QStringLiteral(" channels shown."));
}

QString undone(const QString& step) {
    return QStringLiteral("Undid ") + step + QLatin1Char('.');
}

QString redone(const QString& step) {
    return QStringLiteral("Redid ") + step + QLatin1Char('.');
}

QString undoFailed(const QString& step, const std::vector<std::int64_t>& channels) {
    return QStringLiteral("Could not undo ") + step + QStringLiteral(" for channel ") + numbers(channels) +
           QLatin1Char('.');
}

QString redoFailed(const QString& step, const std::vector<std::int64_t>& channels) {
    return QStringLiteral("Could not redo ") + step + QStringLiteral(" for channel ") + numbers(channels) +
           QLatin1Char('.');
}

} // namespace StatusText
