/*
 * Reads the value by its stored type, so a text counts by its wording or integer and a type not
 * listed in the switch is false.
 */
#include "platform/BooleanValue.h"

#include <QString>

bool booleanValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        // " 7 " is true once trimmed; "1.5" or an integer beyond 64 bits does not parse and is
        // false.
        const qlonglong n = text.toLongLong(&ok);
        return ok && n != 0;
    }
    default:
        return false;
    }
}
