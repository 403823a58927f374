/*
 * Asks one modal question about a device and carries out the answer. Two facts decide which
 * buttons it offers: whether the HAL yields a device that can be written, and whether a rule is
 * already written for the uid. Writing also needs a rule format, which is looked up only once the
 * user has agreed. The result of writing or removing is shown in a second box, and only success
 * returns a non-empty text, so a caller can take an empty one to mean that nothing changed.
 */
#include "app/PermanentNamesDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace PermanentNamesDialog {

namespace {

// Blocks until the box is dismissed. The message serves as both window title and main text, and
// plain text keeps device names and error texts from being read as markup.
void tell(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& detail) {
    QMessageBox box(icon, message, message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("permanentNamesResult"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(detail);
    box.exec();
}

// Shared by the question and both success messages, so that the user reads the same condition
// before and after the change.
const QString kTakesEffect =
    QStringLiteral("The change takes effect once the device is plugged in again or WirePlumber restarts "
                   "(systemctl --user restart wireplumber).");

} // namespace

QString run(QWidget* parent, Hal& hal, const Dev& dev, std::optional<PermanentNames::Format> format) {
    // Writing needs this device, while removing needs only the uid. A rule written earlier can
    // therefore still be removed when the HAL no longer yields a device.
    const std::optional<PermanentNames::Device> device = PermanentNames::fromHal(hal, dev.id);
    const bool written = PermanentNames::isWritten(dev.uid);
    // With neither fact true, the question would have no button but Cancel, so the reason is given
    // instead.
    if (!device && !written) {
        tell(parent, QMessageBox::Information,
             QStringLiteral("Names cannot be made permanent for this device."),
             QStringLiteral("Permanent names are for sound cards that WirePlumber manages, on the PipeWire "
                            "backend."));
        return {};
    }

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Make Names Permanent"),
                    QStringLiteral("Make the channel names of \u201c%1\u201d permanent?").arg(dev.name),
                    QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("permanentNamesDialog"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        QStringLiteral(
            "PipeWire will name this device's ports after their labels, so that every program shows "
            "them, PipeWire's own tools included.\n\n"
            "The port names change: connections saved by port name (in a patchbay, a session or a "
            "script) may need to be linked again.\n\n") +
        kTakesEffect);
    // A null pointer stands for a button that is not offered. With a written rule but no device,
    // for example, only Remove and Cancel appear.
    QPushButton* make = device ? box.addButton(written ? QStringLiteral("Update Permanent Names")
                                                       : QStringLiteral("Make Permanent"),
                                               QMessageBox::AcceptRole)
                               : nullptr;
    QPushButton* remove =
        written ? box.addButton(QStringLiteral("Remove Permanent Names"), QMessageBox::DestructiveRole)
                : nullptr;
    if (make)
        make->setObjectName(QStringLiteral("makePermanent"));
    if (remove)
        remove->setObjectName(QStringLiteral("removePermanent"));
    // Off unless asked for: Return does not make names permanent.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();

    // The pointer is tested first because clickedButton() can be null too, and would then equal a
    // button that was never added. A non-null `make` also guarantees that `device` holds a value
    // for the write below.
    if (make && box.clickedButton() == make) {
        // A format given by the caller wins; the installed one is asked for only without it.
        if (!format)
            format = PermanentNames::installedFormat();
        if (!format) {
            tell(parent, QMessageBox::Warning, QStringLiteral("WirePlumber was not found."),
                 QStringLiteral(
                     "Permanent names are a WirePlumber rule; install WirePlumber (0.4 or later) and "
                     "try again."));
            return {};
        }
        const PermanentNames::Outcome outcome = PermanentNames::write(*device, *format);
        if (!outcome.error.isEmpty()) {
            tell(parent, QMessageBox::Warning, QStringLiteral("The names could not be made permanent."),
                 outcome.error);
            return {};
        }
        tell(parent, QMessageBox::Information,
             QStringLiteral("The channel names of \u201c%1\u201d are permanent.").arg(dev.name),
             QStringLiteral("WirePlumber's rule is in %1.\n\n").arg(outcome.path) + kTakesEffect);
        return QStringLiteral("Names of %1 made permanent; plug it in again or restart WirePlumber.")
            .arg(dev.name);
    }
    // Removal takes no format, so it works even where no installed WirePlumber is found.
    if (remove && box.clickedButton() == remove) {
        const PermanentNames::Outcome outcome = PermanentNames::remove(dev.uid);
        if (!outcome.error.isEmpty()) {
            tell(parent, QMessageBox::Warning, QStringLiteral("The permanent names could not be removed."),
                 outcome.error);
            return {};
        }
        tell(parent, QMessageBox::Information,
             QStringLiteral("The permanent names of \u201c%1\u201d are removed.").arg(dev.name),
             kTakesEffect);
        return QStringLiteral("Permanent names of %1 removed; plug it in again or restart WirePlumber.")
            .arg(dev.name);
    }
    // Reached on Cancel or when the box is closed: nothing was written or removed.
    return {};
}

} // namespace PermanentNamesDialog
