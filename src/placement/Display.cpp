#include "placement/Display.h"

#include <QCryptographicHash>

namespace Placement {

uint32_t displayNumber(const QString& reported) {
    if (reported.isEmpty())
        return 0;
    const QByteArray digest = QCryptographicHash::hash(reported.toUtf8(), QCryptographicHash::Sha256);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<uint8_t>(digest[i]);
    // 0 means "reports nothing"; a real text must never look like that.
    return n == 0 ? 1 : n;
}

} // namespace Placement
