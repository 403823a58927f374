#pragma once

class QWidget;

// For measuring start-up (bench/startup_timing.sh): ends the application's
// event loop right after `window` has been painted for the first time, and
// writes that moment (wall clock, in ns) on stderr. With QVIO_FIRST_FRAME_FILE
// set, what the window then shows is saved there as an image (PNG by the
// name's ending), to compare the first frame before and after a change.
void quitAfterFirstPaint(QWidget* window);
