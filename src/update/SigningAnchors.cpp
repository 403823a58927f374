/*
 * Returns the PEM text compiled into the program as a byte array.
 */
#include "update/SigningAnchors.h"

#include "SigningAnchorsData.h"

namespace SigningAnchors {
QByteArray pem() {
    return QByteArray(signingAnchorsPem);
}
} // namespace SigningAnchors
