#pragma once

#include <QStringList>

class Hal;
class QTextStream;

// The console diagnostic: lists every device and, when asked with --rename,
// renames one channel. `args` are the process's arguments, program path first.
// Always returns 0.
int runSelfTest(const QStringList& args, Hal& hal, QTextStream& out);
