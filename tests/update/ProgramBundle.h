#pragma once

#include "update/CodeSignature.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Bundles of the real program ($QVIO_BIN) for tests that run it: the
// executable and an Info.plist with the build's identifier, channel and the
// given version and build number.
void writeProgramBundle(const QString& root, const QByteArray& version, const QByteArray& build);

// The signing identity the built program trusts (the development one made in
// the build tree); nullopt when the build uses the publisher's anchors.
std::optional<CodeSignature::Identity> programSigningIdentity();
