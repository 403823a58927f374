#pragma once

#include "update/UpdatePresenter.h"

#include <QList>
#include <QStringList>

// Records what the update chain would have shown and answers alerts from a
// script (the first button when nothing is scripted).
class RecordingPresenter : public UpdatePresenter {
public:
    QList<Alert> alerts;
    QStringList progress; // every text the panel was shown with
    QList<int> answers;   // button indexes for the next alerts
    int fronts = 0;
    bool panelVisible = false;

    int alert(const Alert& a) override {
        alerts << a;
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    void bringToFront() override { ++fronts; }
    void showProgress(const QString& text) override {
        progress << text;
        panelVisible = true;
    }
    void hideProgress() override { panelVisible = false; }
};
