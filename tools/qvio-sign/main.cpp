// qvio-sign: seals and signs a bundle, checks a signed bundle, and packs a
// bundle into the update archive.
#include "BuildConfig.h"
#include "ZipFolder.h"
#include "update/CodeSignature.h"
#include "update/Requirement.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace {

int usage(QTextStream& err) {
    err << "Usage:\n"
           "  qvio-sign sign --key KEY.pem --cert LEAF.pem [--chain CHAIN.pem] BUNDLE.app\n"
           "  qvio-sign verify --anchors ANCHORS.pem [--identifier ID] [--team TEAM] BUNDLE.app\n"
           "  qvio-sign zip BUNDLE.app OUT.zip\n";
    return 2;
}

// Returns nothing for a file that cannot be opened, which differs from an empty file; the message
// is already printed by then.
std::optional<QByteArray> readAll(const QString& path, QTextStream& err) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "qvio-sign: cannot read " << path << '\n';
        return std::nullopt;
    }
    return f.readAll();
}

} // namespace

int main(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage(err);
    const QString command = args.takeFirst();

    QMap<QString, QString> options;
    QStringList positional;
    // An option takes the next argument whatever it looks like: --key k.pem is stored as key =
    // k.pem, and the last value of a repeated option wins. An option at the very end has no value
    // and gives the usage text.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size())
                return usage(err);
            options.insert(args[i].mid(2), args[i + 1]);
            ++i;
        } else {
            positional << args[i];
        }
    }

    if (command == QLatin1String("sign") && positional.size() == 1 &&
        options.contains(QStringLiteral("key")) && options.contains(QStringLiteral("cert"))) {
        CodeSignature::Identity id;
        auto key = readAll(options.value(QStringLiteral("key")), err);
        auto cert = readAll(options.value(QStringLiteral("cert")), err);
        // Checked only after both reads, so two unreadable files give two messages in one run.
        if (!key || !cert)
            return 1;
        id.keyPem = *key;
        id.certPem = *cert;
        if (options.contains(QStringLiteral("chain"))) {
            auto chain = readAll(options.value(QStringLiteral("chain")), err);
            if (!chain)
                return 1;
            id.chainPem = *chain;
        }
        // An empty text means success, as it does for zipFolder() below.
        const QString error = CodeSignature::sign(positional[0], id);
        if (!error.isEmpty()) {
            err << "qvio-sign: " << error << '\n';
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("verify") && positional.size() == 1 &&
        options.contains(QStringLiteral("anchors"))) {
        auto anchors = readAll(options.value(QStringLiteral("anchors")), err);
        if (!anchors)
            return 1;
        // Without --identifier and --team the bundle is held to the values built in through
        // BuildConfig.
        const QString requirement = Requirement::text(
            options.value(QStringLiteral("identifier"), QString::fromUtf8(BuildConfig::bundleId)),
            options.value(QStringLiteral("team"), QString::fromUtf8(BuildConfig::teamId)));
        const CodeSignature::Verdict v = CodeSignature::verify(positional[0], requirement, *anchors);
        // The verdict itself tests as true or false; its reason is printed only on failure.
        if (!v) {
            err << "qvio-sign: invalid: " << v.reason << '\n';
            return 1;
        }
        out << positional[0] << ": valid, meets " << requirement << '\n';
        return 0;
    }
    // This command takes no options, so giving one leads to the usage text.
    if (command == QLatin1String("zip") && positional.size() == 2 && options.isEmpty()) {
        const QString error = zipFolder(positional[0], positional[1]);
        if (!error.isEmpty()) {
            err << "qvio-sign: " << error << '\n';
            return 1;
        }
        return 0;
    }
    // Reached by an unknown command and by a known one with missing options or a wrong number of
    // paths: sign without --cert ends here with 2, while failures in the work itself return 1.
    return usage(err);
}
