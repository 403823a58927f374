#include "editor/StatusText.h"

#include <QStringList>

namespace StatusText {

namespace {
QString channel(const QString& side, std::int64_t ch) {
    return side + QLatin1Char(' ') + QString::number(ch);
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

QString nothingSelected() {
    return QStringLiteral("Select one or more channels first, then click Restore Original Names.");
}

QString restoredAll(std::int64_t count) {
    return QStringLiteral("Restored the original labels for ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" channel.") : QStringLiteral(" channels."));
}

QString restoredSome(std::int64_t restored, std::int64_t selected, const std::vector<std::int64_t>& unknown) {
    QStringList numbers;
    for (std::int64_t ch : unknown)
        numbers << QString::number(ch);
    return QStringLiteral("Restored ") + QString::number(restored) + QStringLiteral(" of ") +
           QString::number(selected) + QStringLiteral(". Original label unknown for channel ") +
           numbers.join(QStringLiteral(", ")) + QLatin1Char('.');
}

} // namespace StatusText
