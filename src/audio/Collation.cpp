/*
 * Chooses the sorting locale from the environment and builds the case-insensitive collator on it;
 * when none of the variables is set and non-empty, the C locale decides.
 */
#include "audio/Collation.h"

#include <QByteArray>

namespace Collation {

QLocale collationLocale() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        QByteArray value = qgetenv(variable);
        if (value.isEmpty())
            continue;
        // "de_DE.UTF-8@euro": the codeset and modifier say nothing about order.
        const qsizetype cut = value.indexOf('.') >= 0 ? value.indexOf('.') : value.indexOf('@');
        // Cutting comes before the comparison below, so "C.UTF-8" becomes "C" and takes the C
        // branch.
        if (cut >= 0)
            value.truncate(cut);
        if (value == "C" || value == "POSIX")
            return QLocale::c();
        return QLocale(QString::fromLatin1(value));
    }
    return QLocale::c();
}

QCollator userCollator() {
    QCollator collator(collationLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace Collation
