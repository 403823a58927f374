#include "BuildConfig.h"
#include "app/SelfTest.h"
#include "app/Windowed.h"
#include "audio/Backend.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {

void printHelp(QTextStream& out) {
    out << "Usage: " << BuildConfig::executableName << " [OPTION]...\n"
        << "Rename the input and output channel labels of the audio devices.\n"
        << "\n"
        << "Without options the editor window opens.\n"
        << "\n"
        << "  --selftest                 list every audio device with its channel counts,\n"
        << "                             first labels and icon size, then exit\n"
        << "  --rename UID SIDE CH LABEL with --selftest: set the label of channel CH on the\n"
        << "                             input side (SIDE \"in\") or the output side (any other\n"
        << "                             word) of device UID; an empty LABEL restores the\n"
        << "                             driver's label\n"
        << "  --help                     show this help and exit\n"
        << "  --version                  show the version and exit\n"
        << "\n"
        << "Environment:\n"
        << "  QVIO_SIM_DEVICES     JSON file describing the simulated device set (watched)\n"
        << "  QVIO_AUDIO_SETTINGS  property list holding the custom channel labels\n";
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QTextStream out(stdout);
    if (args.contains(QStringLiteral("--selftest"))) {
        // The self-test needs no window; a core application gives Qt its
        // locale, plugins and event dispatcher.
        QCoreApplication app(argc, argv);
        AudioBackend backend = openAudioBackend();
        if (!backend.hal) {
            std::fputs("quorvel-io: no audio backend could be opened\n", stderr);
            return 0;
        }
        const int status = runSelfTest(args, *backend.hal, out);
        out.flush();
        return status;
    }

    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            printHelp(out);
            return 0;
        }
        if (a == QLatin1String("--version")) {
            out << BuildConfig::executableName << ' ' << BuildConfig::version << " (build "
                << BuildConfig::buildNumber << ")\n";
            return 0;
        }
        if (a.startsWith(QLatin1String("--"))) {
            QTextStream err(stderr);
            err << BuildConfig::executableName << ": unrecognized option '" << a << "'\n"
                << "Try '" << BuildConfig::executableName << " --help' for more information.\n";
            return 2;
        }
    }
    return runWindowed(argc, argv);
}
