#pragma once

#include "update/UpdatePresenter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The update protocol's pure rules: what a reply says, whether it names a
// newer build, and the texts the user sees. No network, no widgets.
namespace UpdateRules {

// An optional single sign and one or more ASCII digits, nothing else, within
// the signed 64-bit range.
std::optional<qint64> parseInteger(const QString& text);

// The default text form of a JSON value: strings unchanged, numbers in their
// shortest decimal form (2, 1.5), anything else as compact JSON.
QString textForm(const QJsonValue& value);

// The reply's "build": an exact integral number, else its text form read by
// the integer rule; 0 when missing or unreadable.
qint64 offeredBuild(const QJsonValue& value);

// The reply object, when the transfer succeeded with status 200 and the body
// is a JSON object; nothing otherwise.
std::optional<QJsonObject> parseReply(bool transferOk, int httpStatus, const QByteArray& body);

struct Offer {
    QString url;     // the archive's address, unchecked
    QString sha;     // the announced digest, lowercased; empty when none
    QString version; // the offered version text; empty when missing
    QString notes;   // empty when missing or not a string
    qint64 build = 0;
};

struct Decision {
    enum class Kind { Failed, UpToDate, Available };
    Kind kind = Kind::Failed;
    Offer offer; // with Available
};

Decision decide(const std::optional<QJsonObject>& reply, qint64 localBuild);

// "app", "v", "b", "os", "arch", every name and value percent-encoded
// (everything but letters, digits and "-._~"), joined by "&".
QString query(const QString& channel, const QString& version, qint64 build, const QString& os,
              const QString& arch);

// The first three numbers of a kernel release ("6.1.0-13-amd64" -> "6.1.0"),
// missing ones as 0.
QString systemVersion(const QString& kernelRelease);

// "qvio-update-" and 8 upper-case hexadecimal digits taken from `uuidText`.
QString updateFolderName(const QString& uuidText);

UpdatePresenter::Alert checkFailedAlert();
UpdatePresenter::Alert upToDateAlert(const QString& version, qint64 build);
UpdatePresenter::Alert offerAlert(const QString& offeredVersion, const QString& version,
                                  const QString& notes);
UpdatePresenter::Alert failureAlert(const QString& message);

// The stage messages of the failure dialog.
QString invalidAddressMessage();   // "The update address is invalid."
QString incompleteMessage();       // "The download didn't complete."
QString checksumMismatchMessage(); // "The download was damaged (checksum mismatch)."

} // namespace UpdateRules
