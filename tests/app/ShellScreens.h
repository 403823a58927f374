#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>

// Rearranges the offscreen platform's virtual screens while the test runs, as
// a user plugging in or moving displays would. Each screen is a name and its
// rectangle in Qt's coordinates; the first listed, when newly added, is the
// primary.
struct VirtualScreen {
    QString name;
    QRect geometry;
};

void setVirtualScreens(const std::initializer_list<VirtualScreen>& screens);
