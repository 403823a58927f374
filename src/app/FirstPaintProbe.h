#pragma once

class QWidget;

// For measuring start-up (bench/startup_timing.sh): ends the application's
// event loop right after `window` has been painted for the first time, and
// writes that moment (wall clock, in ns) on stderr.
void quitAfterFirstPaint(QWidget* window);
