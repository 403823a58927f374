#pragma once

#include "icons/IconChoice.h"

#include <QStringList>

class Hal;
class QTextStream;

// The console diagnostic: lists every device and, when asked with --rename,
// renames one channel. `args` are the process's arguments, program path first;
// `otherIconFormats` measures a device's own icon file that is not a PNG.
// Always returns 0.
int runSelfTest(const QStringList& args, Hal& hal, const Icons::OtherFormatSize& otherIconFormats,
                QTextStream& out);
