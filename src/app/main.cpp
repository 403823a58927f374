/*
 * Chooses from the command line what the process does and returns its exit status. An --audio=
 * option is first copied into the environment, where the backend code reads it. Then the modes are
 * tried in a fixed order: self-test, relaunch, bundle check, labels, and after them the general
 * options from left to right. What remains opens the window. The core application is made only
 * inside the branch that needs it, because a process can hold just one application object and the
 * window needs a QApplication.
 */
#include "BuildConfig.h"
#include "app/Agent.h"
#include "app/LabelsCommand.h"
#include "app/LoadedUpdater.h"
#include "app/LoadedWindow.h"
#include "app/SelfTest.h"
#include "audio/Backend.h"
#include "platform/Defaults.h"
#include "update/core/Relaunch.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <variant>

namespace {

// The backend choice is worked out by the caller, because finding it can load a module and ask a
// server. If the choice failed, its error stands in the last line in place of the description.
void printHelp(QTextStream& out, const AudioBackendChoice& audio) {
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
        << "  labels COMMAND...          list, set, clear and restore channel labels, export\n"
        << "                             them to a label file and import it again; see\n"
        << "                             '" << BuildConfig::executableName << " labels --help'\n"
        << "  --audio=BACKEND            run on the audio backend BACKEND: \"sim\" (the simulated\n"
        << "                             device set), \"jack\" or \"pipewire\"; default: PipeWire\n"
        << "                             when its server answers, else JACK when a server is\n"
        << "                             running, else the simulated set\n"
        << "  --agent                    run without a window and keep the labels on the audio\n"
        << "                             server: put them back when the server or a device\n"
        << "                             comes back (one agent per user and server)\n"
        << "  --help                     show this help and exit\n"
        << "  --version                  show the version and exit\n"
        << "\n"
        << "Environment:\n"
        << "  QVIO_SIM_DEVICES     JSON file describing the simulated device set (watched)\n"
        << "  QVIO_AUDIO_SETTINGS  property list holding the custom channel labels\n"
        << "  QVIO_AUDIO           audio backend, as --audio= (which takes precedence)\n"
        << "  QVIO_UPDATE_URL      HTTPS address of the update service\n"
        << "  QVIO_UPDATE_CA       PEM file of the certificate authorities the update\n"
        << "                       service's TLS certificate is checked against\n"
        << "  QVIO_UPDATE_SLOW_WINDOW  seconds in which an update download must receive\n"
        << "                       at least 64 KiB (default 60)\n"
        << "  DPKG_ADMINDIR        dpkg's database, to tell a copy installed from a package\n"
        << "  QVIO_JACK_SETTINGS   property list recording the labels set on a JACK server\n"
        << "  JACK_DEFAULT_SERVER  name of the JACK server to use\n"
        << "  PIPEWIRE_REMOTE      name of the PipeWire server to use (default pipewire-0)\n"
        << "  QVIO_PIPEWIRE_SETTINGS  property list recording the labels set on PipeWire\n"
        << "\n"
        << "Audio backend: " << (audio.error.isEmpty() ? audio.description : audio.error) << "\n";
}

// The "labels" command line (LabelsCommand.h); `args` are the arguments after "labels".
int runLabels(int argc, char** argv, const QStringList& args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Parsing comes before anything touches the audio side, so a mistyped command is reported
    // without loading a backend or asking a server.
    const std::variant<LabelsCommand::Request, LabelsCommand::UsageError> parsed = LabelsCommand::parse(args);
    if (const auto* e = std::get_if<LabelsCommand::UsageError>(&parsed)) {
        err << BuildConfig::executableName << " labels: " << e->message << '\n'
            << "Try '" << BuildConfig::executableName << " labels --help' for more information.\n";
        return LabelsCommand::usage;
    }
    const LabelsCommand::Request& request = std::get<LabelsCommand::Request>(parsed);
    // Answered ahead of the backend check, so that the help can be read even when QVIO_AUDIO names
    // an unknown backend.
    if (request.verb == LabelsCommand::Request::Verb::help) {
        LabelsCommand::printHelp(out);
        return LabelsCommand::done;
    }
    // A backend that cannot be had at all counts as wrong usage; one that can be had but does not
    // open is reported further down as refused.
    if (const QString error = audioBackendRequestError(); !error.isEmpty()) {
        err << BuildConfig::executableName << ": " << error << '\n';
        return LabelsCommand::usage;
    }
    // Declared before the backend and the defaults, so it is destroyed after them and Qt's
    // application object is there for their whole life.
    QCoreApplication app(argc, argv);
    AudioBackend backend = openAudioBackend();
    if (!backend.hal) {
        // The error is empty when a module was loaded but its open call returned null, hence the
        // general message.
        err << BuildConfig::executableName << ": "
            << (backend.error.isEmpty() ? QStringLiteral("no audio backend could be opened") : backend.error)
            << '\n';
        return LabelsCommand::refused;
    }
    Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
    const int status = LabelsCommand::run(request, *backend.hal, defaults, out, err);
    // The originals learned on the way are kept, as the window keeps them.
    defaults.sync();
    return status;
}

} // namespace

// The scan for --audio= below covers every argument, even those after "labels", and the last one
// wins. The prefix is 8 characters long, so --audio=jack puts "jack" in the environment. An option
// with nothing after the equals sign sets an empty value, which the backend code takes as no
// choice.
int main(int argc, char** argv) {
    // Keeps the program's name at index 0, so the indices match argv and the searches for options
    // start at 1.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // The backend is opened in several places (self-test, window); the
    // environment carries the command line's choice to all of them.
    for (const QString& a : std::as_const(args))
        if (a.startsWith(QLatin1String("--audio=")))
            qputenv("QVIO_AUDIO", a.mid(8).toLocal8Bit());

    QTextStream out(stdout);
    // An argument equal to --selftest, wherever it stands, wins over every
    // other option.
    if (args.indexOf(QStringLiteral("--selftest"), 1) >= 0) {
        // The self-test needs no window; a core application gives Qt its
        // locale, plugins and event dispatcher.
        QCoreApplication app(argc, argv);
        AudioBackend backend = openAudioBackend();
        if (!backend.hal) {
            QTextStream(stderr) << BuildConfig::executableName << ": "
                                << (backend.error.isEmpty()
                                        ? QStringLiteral("no audio backend could be opened")
                                        : backend.error)
                                << '\n';
            return 0;
        }
        const int status = runSelfTest(args, *backend.hal, LoadedWindow::imageSize, out);
        out.flush();
        return status;
    }

    // Not in the help: the process that starts the new copy after an
    // installation.
    if (args.size() > 1 && args[1] == QLatin1String(Relaunch::option)) {
        // Recognized only as the very first argument. Behind an --audio= option it is not seen
        // here and is left to the general options.
        QCoreApplication app(argc, argv);
        // The option itself stays at the head of the list given to the parser. A list that yields
        // no plan ends with status 2, as other usage errors do.
        const auto plan = Relaunch::parse(args.mid(1));
        return plan ? Relaunch::run(*plan) : 2;
    }

    // Not in the help: a check of a bundle with the installation's rules.
    if (args.size() > 1 && args[1] == QLatin1String("--verify-bundle")) {
        QCoreApplication app(argc, argv);
        // Here the option is dropped, and only what follows it is passed on.
        return LoadedUpdater::verifyBundle(args.mid(2));
    }

    // "labels" is the first argument that is not an --audio= option.
    for (int i = 1; i < args.size(); ++i) {
        // With "--audio=jack labels list" the first argument is skipped, "labels" is found at
        // index 2 and rest holds just "list".
        if (args[i].startsWith(QLatin1String("--audio=")))
            continue;
        if (args[i] == QLatin1String("labels")) {
            QStringList rest = args.mid(i + 1);
            return runLabels(argc, argv, rest);
        }
        // Any other argument ends the search, so a later "labels" is not taken for the command.
        break;
    }

    // The first argument that decides something ends the run: "--version --help" prints the
    // version, and an unknown option before --help fails with status 2. Arguments that do not
    // start with two dashes are passed over, apart from -h, and do not keep the window from
    // opening.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // The backend is looked for only now that the help is really wanted. Neither this
            // branch nor --version is held up by an unusable backend request, because that check
            // comes after the loop.
            printHelp(out, chooseAudioBackend());
            return 0;
        }
        if (a == QLatin1String("--agent"))
            return runAgent(argc, argv);
        if (a == QLatin1String("--version")) {
            out << BuildConfig::executableName << ' ' << BuildConfig::version << " (build "
                << BuildConfig::buildNumber << ")\n";
            return 0;
        }
        if (a.startsWith(QLatin1String("--audio=")))
            continue;
        if (a.startsWith(QLatin1String("--"))) {
            QTextStream err(stderr);
            err << BuildConfig::executableName << ": unrecognized option '" << a << "'\n"
                << "Try '" << BuildConfig::executableName << " --help' for more information.\n";
            return 2;
        }
    }
    // Stops a request for an unknown or unavailable backend here, with a message and status 2,
    // before any part of the window is loaded.
    if (const QString error = audioBackendRequestError(); !error.isEmpty()) {
        QTextStream(stderr) << BuildConfig::executableName << ": " << error << '\n';
        return 2;
    }
    // argc and argv go on unchanged, so Qt's own options, such as -platform, are still in them.
    return LoadedWindow::run(argc, argv);
}
