/*
 * Runs label export and import for one device from a menu: the functions with a parent widget ask
 * for a path, and exportTo() and importFrom() do the work on it without any dialog. Those two
 * report failure through Outcome::error, which the asking functions turn into an alert. An import
 * also hands back the step that undoes it.
 */
#include "app/LabelFileDialogs.h"

#include "editor/ImportStep.h"
#include "labels/LabelActions.h"
#include "labels/LabelFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace LabelFileDialogs {

namespace {

using Result = LabelActions::ChannelOutcome::Result;

// Zero takes the plural too: "0 custom labels".
QString plural(qsizetype n, const char* word) {
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(word))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

const QString kFilter = QStringLiteral("Label files (*.json);;All files (*)");

void alert(QWidget* parent, const QString& message, const QString& why) {
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(why);
    box.exec();
}

// Status and step stay empty, so the caller has nothing to show in the status line or to undo.
Outcome refusal(const QString& why) {
    return {{}, why, {}};
}

QString startFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

Outcome exportTo(Hal& hal, Defaults& defaults, const Dev& dev, const QString& path) {
    const LabelFile::Contents contents = LabelActions::exportLabels(hal, defaults, {dev}, false);
    QString error;
    if (!LabelFile::write(path, contents, &error))
        return refusal(error);
    // One device went in, so front() is its entry; the call relies on getting one even when no
    // label is custom.
    const LabelFile::Device& d = contents.devices.front();
    // The three-argument arg() fills all places in one pass, so a device name that holds "%3" is
    // not itself replaced.
    return {QStringLiteral("Exported %1 of %2 to %3.")
                .arg(plural(d.input.labels.size() + d.output.labels.size(), "custom label"), dev.name,
                     QFileInfo(path).fileName()),
            {},
            {}};
}

Outcome importFrom(Hal& hal, Defaults& defaults, const Dev& dev, const QString& path) {
    const LabelFile::Parsed parsed = LabelFile::read(path);
    if (!parsed.contents)
        return refusal(parsed.error);
    QString error;
    const std::optional<LabelFile::Device> entry = LabelActions::entryFor(*parsed.contents, dev, &error);
    if (!entry)
        return refusal(path + QStringLiteral(": ") + error);
    // Only the chosen entry goes in, aimed at this device's UID, so labels saved from another unit
    // land here too.
    const LabelActions::Import result = LabelActions::importLabels(hal, defaults, {{*entry}}, dev.uid, false);
    if (!result.error.isEmpty())
        return refusal(path + QStringLiteral(": ") + result.error);
    qsizetype changed = 0, unchanged = 0;
    QStringList refused;
    // Whatever is neither changed nor unchanged counts as refused, an unknown original included.
    // Refusals are no error: the rest stays applied and the status names them, as in ", 2 refused
    // (Input 7, Output 2)".
    for (const LabelActions::ChannelOutcome& o : result.channels) {
        if (o.result == Result::changed)
            ++changed;
        else if (o.result == Result::unchanged)
            ++unchanged;
        else
            refused << (o.isInput ? QStringLiteral("Input ") : QStringLiteral("Output ")) +
                           QString::number(o.ch);
    }
    QString status = QStringLiteral("Imported %1: %2 changed, %3 already so")
                         .arg(QFileInfo(path).fileName())
                         .arg(changed)
                         .arg(unchanged);
    if (!refused.isEmpty())
        status +=
            QStringLiteral(", %1 refused (%2)").arg(refused.size()).arg(refused.join(QStringLiteral(", ")));
    return {status + QLatin1Char('.'), {}, importStep(result.channels)};
}

QString exportLabels(QWidget* parent, Hal& hal, Defaults& defaults, const Dev& dev) {
    const QString suggested = startFolder() + QLatin1Char('/') + dev.name + QStringLiteral(" labels.json");
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Export Labels"), suggested, kFilter);
    if (path.isEmpty())
        return {};
    const Outcome outcome = exportTo(hal, defaults, dev, path);
    if (!outcome.error.isEmpty())
        alert(parent, QStringLiteral("The labels couldn't be exported."), outcome.error);
    return outcome.status;
}

Outcome importLabels(QWidget* parent, Hal& hal, Defaults& defaults, const Dev& dev) {
    const QString path =
        QFileDialog::getOpenFileName(parent, QStringLiteral("Import Labels"), startFolder(), kFilter);
    if (path.isEmpty())
        return {};
    Outcome outcome = importFrom(hal, defaults, dev, path);
    // The outcome is returned after the alert as well, its error still set, with an empty status
    // and step.
    if (!outcome.error.isEmpty())
        alert(parent, QStringLiteral("The labels couldn't be imported."), outcome.error);
    return outcome;
}

} // namespace LabelFileDialogs
