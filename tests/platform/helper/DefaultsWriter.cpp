// A separate process writing to one defaults domain, for the tests that kill
// it, race two of it, or ask it to quit by signal.
//   defaults_writer stream  <dir> <domain>            count, k<i> = v<i>, synced each step, forever
//   defaults_writer keys    <dir> <domain> <prefix> <n>  <prefix><i> = i, synced each step
//   defaults_writer signal  <dir> <domain>            sets "written", then waits for SIGTERM/SIGINT
#include "platform/Defaults.h"
#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString& mode = args[1];
    const QString& dir = args[2];
    const QString& domain = args[3];

    if (mode == QLatin1String("stream")) {
        Defaults d(domain, dir);
        for (qint64 i = d.object(QStringLiteral("count")).toLongLong();; ++i) {
            d.set(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
            d.set(QStringLiteral("count"), i + 1);
            if (!d.sync())
                return 1;
            std::printf("%lld\n", static_cast<long long>(i + 1));
            std::fflush(stdout);
        }
    }
    if (mode == QLatin1String("keys") && args.size() == 6) {
        Defaults d(domain, dir);
        const int n = args[5].toInt();
        for (int i = 0; i < n; ++i) {
            d.set(args[4] + QString::number(i), i);
            if (!d.sync())
                return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("signal")) {
        QuitOnSignals quitOnSignals;
        Defaults d(domain, dir);
        d.setWriteBackDelay(600000); // only quitting may write it back
        d.set(QStringLiteral("written"), QStringLiteral("at quit"));
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    return 2;
}
