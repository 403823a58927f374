#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The credits of the About dialog as rich text, centred: the description
// paragraph, a blank line, the credit line in bold, and the web address's host
// as a link to its HTTPS address.
QString aboutCredits(const QString& creditLine, const QString& webAddress);

// The About dialog: the application's icon, name and version, and the credits.
// One instance is reused; refresh() rebuilds the credits before each showing.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& appName, QWidget* parent = nullptr);

    void refresh();

private:
    QLabel* icon_;
    QLabel* credits_;
};
