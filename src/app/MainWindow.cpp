/*
 * Announces the main window's resizes, moves and closing as signals, and draws the one-pixel
 * divider that ThinSplitter places between its panes.
 */
#include "app/MainWindow.h"

#include "app/SystemLook.h"

#include <QPainter>

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Q_EMIT resized();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    Q_EMIT moved();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Sent before the base class handles the close, so directly connected receivers still find the
    // window open.
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
}

namespace {

class ThinHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The window colour goes down first, as a base for a separator colour that may be
        // translucent.
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.fillRect(rect(), SystemLook::separator(palette()));
    }
};

} // namespace

ThinSplitter::ThinSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(1);
    setChildrenCollapsible(false);
}

QSplitterHandle* ThinSplitter::createHandle() {
    return new ThinHandle(orientation(), this);
}
