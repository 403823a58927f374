#pragma once

#include "audio/Dev.h"
#include "labels/PermanentNames.h"

#include <QString>
#include <functional>
#include <optional>

class Hal;
class QWidget;

// File ▸ Make Names Permanent… for the selected device: asks, with a warning
// about the port names that change, whether to write or remove the device's
// WirePlumber rule (labels/PermanentNames), and says what it did.
namespace PermanentNamesDialog {

// What the dialog did: the status line's text, empty when nothing was done.
// `format` is the installed WirePlumber's, asked when not given.
QString run(QWidget* parent, Hal& hal, const Dev& dev,
            std::optional<PermanentNames::Format> format = std::nullopt);

} // namespace PermanentNamesDialog
