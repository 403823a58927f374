#pragma once

#include <QString>
#include <optional>

// Putting a bundle in place without a moment in which the destination is
// missing or half written: the new copy is made in a private stage folder
// beside the destination (same file system), then exchanged with the
// installed one in one atomic step. The old copy is then the stage folder's,
// kept until the new copy has come up, or exchanged back.
namespace BundleSwap {

// A fresh folder ".qvio-stage-XXXXXX" in `parent`, mode 0700; empty on failure.
QString makeStage(const QString& parent);

// The path inside `stage` where the copy of a bundle named like
// `destination` is made, and where the old copy is found after the swap.
QString stagedBundle(const QString& stage, const QString& destination);

// Copies the tree at `from` to `to` (which must not exist): folders, regular
// files and symbolic links only, read without following links, set-id bits
// dropped, at most `maxBytes` of file contents. Anything else (device files,
// pipes, sockets) fails the copy. `why` receives the reason.
bool copyTree(const QString& from, const QString& to, QString* why, qint64 maxBytes = qint64(4) << 30);

// Swaps `a` and `b`, both existing, in one step (renameat2 RENAME_EXCHANGE).
// Where the file system cannot exchange, three renames do it, with `b`
// missing for the moment between two of them; the caller holds the
// destination's lock either way.
bool exchange(const QString& a, const QString& b);

// Moves `staged` to `destination`: an exchange when the destination exists
// (`replaced` true; the old copy is then at `staged`), else a rename that
// never replaces anything.
bool putInPlace(const QString& staged, const QString& destination, bool* replaced);

// The integer CFBundleVersion in the bundle's Info.plist, or nullopt.
std::optional<qint64> buildOf(const QString& bundle);
// The CFBundleIdentifier in the bundle's Info.plist, or empty.
QString identifierOf(const QString& bundle);

} // namespace BundleSwap
