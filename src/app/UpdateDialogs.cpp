#include "app/UpdateDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

// The panel stays until the update chain hides it: neither Escape nor the
// window manager's close closes it. It never holds the application back:
// quitting closes it (the updater then cancels the download), and it does
// not keep the application running once the main window is closed.
class ProgressPanel : public QDialog {
public:
    ProgressPanel() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setAttribute(Qt::WA_QuitOnClose, false);
    }
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // From the window system (the user): refused. From the application
        // quitting: accepted.
        if (event->spontaneous())
            event->ignore();
        else
            event->accept();
    }
};

constexpr int panelWidth = 340;
constexpr int panelHeight = 90;

} // namespace

UpdateDialogs::UpdateDialogs(QWidget* window) : window_(window) {}

UpdateDialogs::~UpdateDialogs() {
    delete panel_.data();
}

int UpdateDialogs::alert(const Alert& alert) {
    QMessageBox box(window_);
    box.setObjectName(QStringLiteral("updateAlert"));
    box.setIcon(alert.icon == Alert::Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setWindowTitle(QString());
    // Versions and notes come from the update service: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    if (alert.buttons.isEmpty()) {
        buttons << box.addButton(QMessageBox::Ok);
    } else {
        for (qsizetype i = 0; i < alert.buttons.size(); ++i)
            buttons << box.addButton(alert.buttons[i],
                                     i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    // Escape answers with the last button ("Not Now"), or OK when it is the only one.
    box.setEscapeButton(buttons.back());
    box.exec();
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? static_cast<int>(buttons.size() - 1) : static_cast<int>(chosen);
}

void UpdateDialogs::bringToFront() {
    QWidget* w = window_ ? window_.data() : QApplication::activeWindow();
    if (!w)
        return;
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
}

void UpdateDialogs::showProgress(const QString& text) {
    if (!panel_) {
        auto* panel = new ProgressPanel;
        panel->setObjectName(QStringLiteral("updatePanel"));
        panel->setWindowTitle(QStringLiteral("Quorvel I/O"));
        panel->setFixedSize(panelWidth, panelHeight);
        // Frames as laid out with the origin at the lower left: the label
        // (y 52) sits above the bar (y 22).
        auto* label = new QLabel(text, panel);
        label->setObjectName(QStringLiteral("updateStatus"));
        label->setGeometry(20, panelHeight - 52 - 20, 300, 20);
        auto* bar = new QProgressBar(panel);
        bar->setObjectName(QStringLiteral("updateProgress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setGeometry(20, panelHeight - 22 - 20, 300, 20);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            panel->move(screen->availableGeometry().center() - panel->rect().center());
        panel_ = panel;
    }
    if (auto* label = panel_->findChild<QLabel*>(QStringLiteral("updateStatus")))
        label->setText(text);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void UpdateDialogs::hideProgress() {
    if (panel_)
        panel_->hide();
}
