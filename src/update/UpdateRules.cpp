/*
 * Turns the outcome of an update request into a decision and builds the texts around it, with no
 * state kept between calls. A reply goes from parseReply, which lets only a JSON object through,
 * to decide, which compares its build with the running one and fills in the offer. Past
 * parseReply, only an address that isn't text fails the check, while an unreadable build simply
 * counts as 0. The query, folder name and alert functions stand apart from that path and can be
 * called in any order.
 */
#include "update/UpdateRules.h"

#include "update/UpdateAlerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <charconv>

namespace UpdateRules {

namespace {

// The value of an integral JSON number, also beyond 2^53 when the reader kept
// it as an integer; nothing for fractions and out-of-range numbers.
std::optional<qint64> exactInteger(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its argument when the number has no exact integer form, so two different
    // defaults expose that case: 7 gives 7 and 7, while 1.5 gives 0 and 1 and is refused.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

} // namespace

std::optional<qint64> parseInteger(const QString& text) {
    QStringView digits(text);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    // The plus sign has to go because std::from_chars accepts only a leading minus.
    if (negative || digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Just one sign was removed, so "+-5" fails here, as do spaces and non-ASCII digits. What
    // passes converts to Latin-1 without loss.
    for (const QChar c : digits) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    }
    // Read with the sign so that the most negative value fits.
    const QByteArray ascii = (negative ? QByteArray("-") : QByteArray()) + digits.toLatin1();
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
    // Overflow ends here too: "9223372036854775808" gives nothing, while the same digits after a
    // minus are the lowest qint64 and pass.
    if (ec != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return v;
}

QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Integers are printed from the qint64, since going through a double would round those
        // beyond 2^53.
        if (const auto i = exactInteger(value))
            return QString::number(*i);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A missing key arrives as Undefined and gives an empty string, unlike an explicit null, which
    // gives "null".
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

qint64 offeredBuild(const QJsonValue& value) {
    if (const auto i = exactInteger(value))
        return *i;
    // This is how a quoted build such as "42" is read as 42. The fraction 42.5 becomes "42.5",
    // which parseInteger refuses, so it counts as 0.
    return parseInteger(textForm(value)).value_or(0);
}

std::optional<QJsonObject> parseReply(bool transferOk, int httpStatus, const QByteArray& body) {
    if (!transferOk || httpStatus != 200 || body.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

Decision decide(const std::optional<QJsonObject>& reply, qint64 localBuild) {
    Decision d;
    // Kind starts as Failed, so returning the untouched Decision reports a failed check.
    if (!reply || !reply->value(QLatin1String("url")).isString())
        return d;
    const qint64 offered = offeredBuild(reply->value(QLatin1String("build")));
    // An equal build is not an offer: with 120 installed, 120 is UpToDate and 121 is Available.
    if (localBuild >= offered) {
        d.kind = Decision::Kind::UpToDate;
        return d;
    }
    d.kind = Decision::Kind::Available;
    d.offer.url = reply->value(QLatin1String("url")).toString();
    d.offer.build = offered;
    d.offer.version = textForm(reply->value(QLatin1String("version")));
    const QJsonValue notes = reply->value(QLatin1String("notes"));
    d.offer.notes = notes.isString() ? notes.toString() : QString();
    const QJsonValue sha = reply->value(QLatin1String("sha256"));
    // Lowercased because Updater::verify compares digests as plain strings, where case counts.
    d.offer.sha = sha.isString() ? sha.toString().toLower() : QString();
    return d;
}

QString query(const QString& channel, const QString& version, qint64 build, const QString& os,
              const QString& arch) {
    const QPair<QLatin1String, QString> items[] = {
        {QLatin1String("app"), channel},
        {QLatin1String("v"), version},
        {QLatin1String("b"), QString::number(build)},
        {QLatin1String("os"), os},
        {QLatin1String("arch"), arch},
    };
    QByteArray q;
    for (const auto& [name, value] : items) {
        if (!q.isEmpty())
            q += '&';
        // Encoding each part before joining keeps a separator inside a value from splitting it:
        // the channel "a&b" becomes "app=a%26b".
        q += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(q);
}

QString systemVersion(const QString& kernelRelease) {
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(kernelRelease);
    QStringList parts;
    // A group that didn't match is captured as empty text, which converts to 0, so "6.1" gives
    // "6.1.0" and text without a leading number gives "0.0.0".
    for (int i = 1; i <= 3; ++i)
        parts << QString::number(m.captured(i).toULongLong());
    return parts.join(QLatin1Char('.'));
}

QString updateFolderName(const QString& uuidText) {
    // The first eight characters are taken unchecked, so the text must begin with its hexadecimal
    // digits, without an opening brace.
    return QStringLiteral("qvio-update-") + uuidText.left(8).toUpper();
}

UpdatePresenter::Alert checkFailedAlert() {
    return UpdateAlerts::checkFailed();
}

UpdatePresenter::Alert upToDateAlert(const QString& version, qint64 build) {
    // The empty button list stands for a single OK button.
    return {QStringLiteral("Quorvel I/O is up to date"),
            QStringLiteral("You have version ") + version + QStringLiteral(" (build ") +
                QString::number(build) + QStringLiteral(")."),
            {}};
}

UpdatePresenter::Alert offerAlert(const QString& offeredVersion, const QString& version,
                                  const QString& notes) {
    QString text = QStringLiteral("Version ") + offeredVersion + QStringLiteral(" is ready (you have ") +
                   version + QStringLiteral(").");
    if (!notes.isEmpty())
        text += QStringLiteral("\n\n") + notes;
    text +=
        QStringLiteral("\n\nUpdating takes a few seconds and reopens the app. Your labels are not affected.");
    // Button order matters: Updater takes index 0 as consent, so "Update Now" must stay first.
    return {QStringLiteral("A new version of Quorvel I/O is available"),
            text,
            {QStringLiteral("Update Now"), QStringLiteral("Not Now")}};
}

UpdatePresenter::Alert failureAlert(const QString& message) {
    return UpdateAlerts::installFailed(message);
}

QString invalidAddressMessage() {
    return QStringLiteral("The update address is invalid.");
}

QString incompleteMessage() {
    return QStringLiteral("The download didn't complete.");
}

QString checksumMismatchMessage() {
    return QStringLiteral("The download was damaged (checksum mismatch).");
}

} // namespace UpdateRules
