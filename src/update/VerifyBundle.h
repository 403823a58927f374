#pragma once

#include <QStringList>

class QTextStream;
struct BundleInfo;

// The executable's hidden "--verify-bundle PATH": the install script, run as
// administrator, checks its staged copy with it before the swap. The check is
// the one the installation made first, for the bundle `running` belongs to
// and with the built-in anchors. Returns the exit status: 0 only for a clear
// yes, 1 for a bundle that fails, 2 for a wrong command line. Why a bundle
// fails goes to `err`.
int verifyBundleMain(const QStringList& arguments, const BundleInfo& running, QTextStream& err);
