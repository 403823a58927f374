#pragma once

#include <QList>
#include <QString>
#include <sys/types.h>

// Processes whose command line or executable mentions `text` (other than this one).
QList<pid_t> processesMentioning(const QString& text);

// Ended: no such process, or only its zombie is left for a parent that is not ours.
bool gone(pid_t pid);

// Kills every process that mentions `text` until none is left (bounded);
// returns whether none is left.
bool stopProcessesMentioning(const QString& text);
