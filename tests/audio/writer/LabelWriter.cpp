// Renames a run of channels through the simulated device set, as a separate
// process would: label-writer UID in|out FIRST COUNT PREFIX writes
// PREFIX<channel> to channels FIRST .. FIRST+COUNT-1. Exit status: failed writes.
#include "audio/CA.h"
#include "audio/sim/SimHal.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6)
        return 100;
    const std::unique_ptr<SimHal> hal = SimHal::fromEnvironment();
    const FourCC scope = args[2] == QLatin1String("in") ? Scope::input : Scope::output;
    const int first = args[3].toInt(), count = args[4].toInt();
    ObjectID id = kUnknownObject;
    for (const Dev& d : CA::devices(*hal)) {
        if (d.uid == args[1])
            id = d.id;
    }
    if (id == kUnknownObject)
        return 101;
    int failures = 0;
    for (int ch = first; ch < first + count; ++ch) {
        if (CA::setName(*hal, id, scope, ch, args[5] + QString::number(ch)) != 0)
            ++failures;
    }
    return failures;
}
