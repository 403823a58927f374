#include "app/SelfTest.h"

#include <QTextStream>

int runSelfTest(const QStringList&, Hal&, QTextStream&) {
    return 0;
}
