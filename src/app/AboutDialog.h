#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The credits of the About dialog as rich text, centred: the description
// paragraph, a blank line, the credit line in bold, and the web address's host
// as a link to its HTTPS address. The text carries no size of its own: it
// takes the label's font, in the same points as every other text.
QString aboutCredits(const QString& paragraph, const QString& creditLine, const QString& webAddress);

// The About dialog: the application's icon, name and version, and the credits
// for the audio backend in use (named as openAudioBackend() names it). One
// instance is reused; refresh() rebuilds the credits before each showing.
// Ctrl+W and Escape close it.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const QString& appName, const QString& backendName = QStringLiteral("simulated"),
                         QWidget* parent = nullptr);

    void refresh();

private:
    QString backendName_;
    QLabel* icon_;
    QLabel* credits_;
};
