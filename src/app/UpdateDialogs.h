#pragma once

#include "update/UpdatePresenter.h"

#include <QPointer>

class QDialog;
class QWidget;

// The update chain's dialogs on screen: message boxes over the main window and
// a small progress panel (340 × 90, title, status line, indeterminate bar, no
// close control) made on first use and reused.
class UpdateDialogs : public UpdatePresenter {
public:
    explicit UpdateDialogs(QWidget* window = nullptr);
    ~UpdateDialogs() override;

    void setWindow(QWidget* window) { window_ = window; }

    int alert(const Alert& alert) override;
    void bringToFront() override;
    void showProgress(const QString& text) override;
    void hideProgress() override;

    // The panel, once made (objectName "updatePanel"; its label "updateStatus").
    QDialog* panel() const { return panel_; }

private:
    QPointer<QWidget> window_;
    QPointer<QDialog> panel_;
};
