/*
 * Builds the header text for a device; without a manufacturer its separator is left out too, so
 * the counts are followed directly by the ID part.
 */
#include "editor/DeviceText.h"

#include "editor/Separator.h"

QString deviceCounts(const Dev& dev) {
    return QString::number(dev.ins) + QStringLiteral(" ins / ") + QString::number(dev.outs) +
           QStringLiteral(" outs");
}

QString deviceSubtitle(const Dev& dev, const QString& manufacturer) {
    QString sub = deviceCounts(dev);
    if (!manufacturer.isEmpty())
        sub += partSeparator() + manufacturer;
    return sub + partSeparator() + QStringLiteral("ID ") + dev.uid;
}
