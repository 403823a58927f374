#pragma once

#include <QString>
#include <QStringList>

// The one way the update chain talks to the user: modal alerts and the
// progress panel. The window implements it with message boxes and a small
// panel (app/UpdateDialogs); tests record what would have been shown.
// Everything is called on the main thread.
class UpdatePresenter {
public:
    struct Alert {
        QString message;     // the bold first line
        QString informative; // the text below it
        QStringList buttons; // in order, the first is the default; empty means a single "OK"
        enum class Icon { None, Information } icon = Icon::None;
    };

    virtual ~UpdatePresenter() = default;

    // Shows the alert modally and returns the index of the button chosen
    // (0 for the single OK button). Its texts are shown as plain text, line
    // breaks kept: parts of them come from the update service.
    virtual int alert(const Alert& alert) = 0;

    // Brings the application to the front, before an offer.
    virtual void bringToFront() = 0;

    // Shows the progress panel with `text` in its status line, making the
    // panel on first use and reusing it afterwards; brings it to the front.
    virtual void showProgress(const QString& text) = 0;

    // Hides the progress panel (it stays for reuse). Harmless when hidden.
    virtual void hideProgress() = 0;
};
