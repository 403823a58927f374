#pragma once

#include "app/Autoresize.h"

#include <QLayout>
#include <QList>
#include <QSize>

// Places each widget at its designed frame and lets it follow the container's
// size by its autoresizing mask. Items keep the order they were added in, so
// the first one lies beneath the others.
class AutoresizingLayout : public QLayout {
public:
    explicit AutoresizingLayout(QSize designSize, QWidget* parent = nullptr);
    ~AutoresizingLayout() override;

    void addWidget(QWidget* widget, const Autoresize::Frame& frame, unsigned mask);

    QSize designSize() const { return designSize_; }

    void addItem(QLayoutItem* item) override; // placed at its size hint, mask 0
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override { return designSize_; }
    QSize minimumSize() const override { return {0, 0}; }
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        Autoresize::Frame frame;
        unsigned mask;
    };
    QSize designSize_;
    QList<Entry> entries_;
};
