#include "update/InstallScript.h"

#include "BuildConfig.h"

namespace InstallScript {

QString quoted(const QString& path) {
    QString body = path;
    body.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + body + u'\'';
}

QString destination(const QString& bundlePath, const QString& applicationsFolder) {
    if (!bundlePath.contains(QLatin1String("/AppTranslocation/")))
        return bundlePath;
    QString folder = applicationsFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + bundlePath.section(u'/', -1);
}

QString backup(const QString& destination) {
    return destination + QStringLiteral(".qvio-old");
}
QString staging(const QString& destination) {
    return destination + QStringLiteral(".qvio-new");
}

QString build(const QString& newBundle, const QString& destination, const Tools& tools) {
    const QString n = quoted(newBundle);
    const QString d = quoted(destination);
    const QString b = quoted(backup(destination));
    const QString s = quoted(staging(destination));
    QString script;
    script += QStringLiteral("/bin/rm -rf ") + s + QStringLiteral("; ");
    script += QStringLiteral("if ") + tools.copy + u' ' + n + u' ' + s;
    if (!tools.verify.isEmpty())
        script += QStringLiteral(" && ") + tools.verify + u' ' + s;
    script += QStringLiteral("; then :; else /bin/rm -rf ") + s + QStringLiteral("; exit 1; fi; ");
    script += QStringLiteral("if [ -e ") + d + QStringLiteral(" ]; then /bin/rm -rf ") + b +
              QStringLiteral("; /bin/mv -T ") + d + u' ' + b + QStringLiteral(" || { /bin/rm -rf ") + s +
              QStringLiteral("; exit 1; }; fi; ");
    script += QStringLiteral("if /bin/mv -T ") + s + u' ' + d + QStringLiteral("; then /bin/rm -rf ") + b +
              QStringLiteral("; ");
    script += QStringLiteral("else /bin/rm -rf ") + s + QStringLiteral("; [ -e ") + b +
              QStringLiteral(" ] && /bin/mv -T ") + b + u' ' + d + QStringLiteral("; exit 1; fi; ");
    script += QStringLiteral("exit 0");
    return script;
}

QString executableInBundle() {
    return QStringLiteral("Contents/Linux/") + QString::fromUtf8(BuildConfig::executableName);
}

QString relaunchScript() {
    return QStringLiteral("while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2\"/") +
           executableInBundle();
}

QStringList relaunchArguments(qint64 pid, const QString& destination) {
    return {QStringLiteral("-c"), relaunchScript(), QStringLiteral("qvio-relaunch"), QString::number(pid),
            destination};
}

} // namespace InstallScript
