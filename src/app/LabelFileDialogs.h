#pragma once

#include "audio/Dev.h"
#include "editor/LabelStep.h"

#include <QString>

class Defaults;
class Hal;
class QWidget;

// File ▸ Export Labels… and Import Labels… for the selected device: the
// label files and rules of the "labels" command line (LabelActions), behind
// a file dialog.
namespace LabelFileDialogs {

// What a menu item did: the status line's text, or why nothing was done.
struct Outcome {
    QString status;
    QString error;  // shown in an alert; nothing was written
    LabelStep step; // what an import changed, to undo as one step
};

// Asks for a file and runs exportTo() or importFrom(); an alert tells an
// error. The status text is empty when the dialog was cancelled or the alert
// was shown.
QString exportLabels(QWidget* parent, Hal& hal, Defaults& defaults, const Dev& dev);
Outcome importLabels(QWidget* parent, Hal& hal, Defaults& defaults, const Dev& dev);

// The device's custom labels written to `path`.
Outcome exportTo(Hal& hal, Defaults& defaults, const Dev& dev, const QString& path);
// The file's labels for the device (its entry of the same UID, else the
// file's only device) applied to it.
Outcome importFrom(Hal& hal, Defaults& defaults, const Dev& dev, const QString& path);

} // namespace LabelFileDialogs
