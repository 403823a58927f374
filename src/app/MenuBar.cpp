#include "app/MenuBar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

enum class Edit { Undo, Cut, Copy, Paste, SelectAll };

// The standard editing commands go to whatever has the focus, as a command
// without a target travels the responder chain.
void sendToFocus(Edit command) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        switch (command) {
        case Edit::Undo:
            line->undo();
            break;
        case Edit::Cut:
            line->cut();
            break;
        case Edit::Copy:
            line->copy();
            break;
        case Edit::Paste:
            line->paste();
            break;
        case Edit::SelectAll:
            line->selectAll();
            break;
        }
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        switch (command) {
        case Edit::Undo:
            text->undo();
            break;
        case Edit::Cut:
            text->cut();
            break;
        case Edit::Copy:
            text->copy();
            break;
        case Edit::Paste:
            text->paste();
            break;
        case Edit::SelectAll:
            text->selectAll();
            break;
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        switch (command) {
        case Edit::Undo:
            plain->undo();
            break;
        case Edit::Cut:
            plain->cut();
            break;
        case Edit::Copy:
            plain->copy();
            break;
        case Edit::Paste:
            plain->paste();
            break;
        case Edit::SelectAll:
            plain->selectAll();
            break;
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(focus); view && command == Edit::SelectAll) {
        view->selectAll();
    }
}

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& key,
                 const std::function<void()>& run) {
    QAction* action = menu->addAction(title);
    // Keep every title as written on platforms that move "About" or "Quit".
    action->setMenuRole(QAction::NoRole);
    if (!key.isEmpty())
        action->setShortcut(key);
    if (run)
        QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
    return action;
}

QAction* addEdit(QMenu* menu, const QString& title, QKeyCombination key, Edit command) {
    return addItem(menu, title, QKeySequence(key), [command] { sendToFocus(command); });
}

} // namespace

QMenuBar* buildMenuBar(const QString& appName, const MenuHandlers& handlers, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));

    QMenu* app = bar->addMenu(appName);
    app->setObjectName(QStringLiteral("appMenu"));
    addItem(app, QStringLiteral("About ") + appName, {}, handlers.showAbout);
    addItem(app, QStringLiteral("Check for Updates\u2026"), {}, handlers.checkUpdates);
    app->addSeparator();
    addItem(app, QStringLiteral("Hide ") + appName, QKeySequence(Qt::CTRL | Qt::Key_H), handlers.hide);
    addItem(app, QStringLiteral("Quit ") + appName, QKeySequence(Qt::CTRL | Qt::Key_Q), handlers.quit);

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    addEdit(edit, QStringLiteral("Undo"), Qt::CTRL | Qt::Key_Z, Edit::Undo);
    edit->addSeparator();
    addEdit(edit, QStringLiteral("Cut"), Qt::CTRL | Qt::Key_X, Edit::Cut);
    addEdit(edit, QStringLiteral("Copy"), Qt::CTRL | Qt::Key_C, Edit::Copy);
    addEdit(edit, QStringLiteral("Paste"), Qt::CTRL | Qt::Key_V, Edit::Paste);
    addEdit(edit, QStringLiteral("Select All"), Qt::CTRL | Qt::Key_A, Edit::SelectAll);

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    addItem(view, QStringLiteral("Refresh Devices"), QKeySequence(Qt::CTRL | Qt::Key_R), handlers.refreshAll);
    return bar;
}
