/*
 * Builds the application's menu bar and keeps its Edit menu in step with the focused widget. A
 * chosen Edit item looks up the focus at that moment and calls the matching slot of the text field
 * or list found there; Undo and Redo go to the application's own history when no text field has
 * the focus. An EditEnabling object, owned by the Edit menu, watches focus, text, selection and
 * clipboard and recomputes which items are enabled. The menu bar must exist before
 * setEditHistory() or updateEditMenu() can have an effect, as both find that object by name inside
 * it.
 */
#include "app/MenuBar.h"

#include "app/EditCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

enum class Edit { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The standard editing commands go to whatever has the focus, as a command
// without a target travels the responder chain.
void sendToFocus(Edit command) {
    // Null when no widget of the application has the focus; the casts below then fail too and the
    // command is dropped.
    QWidget* focus = QApplication::focusWidget();
    // The three text widgets share no base class that declares these slots, so the same switch is
    // written out for each.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        switch (command) {
        case Edit::Undo:
            line->undo();
            break;
        case Edit::Redo:
            line->redo();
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
        case Edit::Redo:
            text->redo();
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
        case Edit::Redo:
            plain->redo();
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
        // Select All is the one command a list or table takes; the other five do nothing there.
        view->selectAll();
    }
}

// Serves QTextEdit and QPlainTextEdit, which have the same cursor and document calls but no common
// class that offers them. Undo and redo state is read from the document, which holds the history.
template <typename TextWidget> EditCommands::Target describeText(const TextWidget* text) {
    EditCommands::Target t;
    t.textField = true;
    t.editable = !text->isReadOnly();
    t.hasSelection = text->textCursor().hasSelection();
    t.hasText = !text->document()->isEmpty();
    t.canUndo = text->document()->isUndoAvailable();
    t.canRedo = text->document()->isRedoAvailable();
    return t;
}

// Takes a snapshot of what the focused widget could do now. No focus, or a widget of another kind,
// gives a default Target.
EditCommands::Target describe(const QWidget* focus) {
    EditCommands::Target t;
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) {
        t.textField = true;
        t.editable = !line->isReadOnly();
        t.hasSelection = line->hasSelectedText();
        t.hasText = !line->text().isEmpty();
        t.canUndo = line->isUndoAvailable();
        t.canRedo = line->isRedoAvailable();
    } else if (const auto* text = qobject_cast<const QTextEdit*>(focus)) {
        t = describeText(text);
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) {
        t = describeText(plain);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(focus)) {
        // Extended and multi selection count as a row list; a view in single, contiguous or no
        // selection mode leaves rowList false.
        const QAbstractItemView::SelectionMode mode = view->selectionMode();
        t.rowList = mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection;
        // Rows are counted under the view's root index, so a view that shows one branch of a model
        // is judged by that branch. A view without a model has none.
        t.hasRows = view->model() && view->model()->rowCount(view->rootIndex()) > 0;
    }
    return t;
}

// Keeps the Edit menu's items enabled exactly when they can act on the
// focused widget: follows the focus, the focused widget's text, selection and
// undo state, the clipboard, and the application's own history.
class EditEnabling : public QObject {
public:
    // Becomes a child of the menu and is deleted with it. The redo action is not passed in:
    // update() finds it by name in the menu.
    EditEnabling(QMenu* menu, QAction* undo, QAction* cut, QAction* copy, QAction* paste, QAction* selectAll)
        : QObject(menu), menu_(menu), undo_(undo), cut_(cut), copy_(copy), paste_(paste),
          selectAll_(selectAll) {
        // editEnabling() searches for this exact name; change both together.
        setObjectName(QStringLiteral("editEnabling"));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            readClipboard();
            update();
        });
        // The clipboard is asked again when the menu opens: another program
        // may own it, and not every platform tells of its changes.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            readClipboard();
            update();
        });
        // Read before follow(), which ends in update() and needs the clipboard flag already set.
        readClipboard();
        follow(QApplication::focusWidget());
    }

    // Keeps copies of the callbacks and calls them at each update, so whatever they capture must
    // stay alive until they are replaced or the menu is gone.
    void setHistory(const EditHistory& history) {
        history_ = history;
        update();
    }

    // Works the whole state out again instead of tracking what changed; only the clipboard's
    // answer is kept from earlier. A disabled action's shortcut does not fire either, so a missed
    // update can block the keys as well as the menu item.
    void update() {
        EditCommands::History history;
        // An unset callback counts as nothing to undo or redo.
        history.canUndo = history_.canUndo && history_.canUndo();
        history.canRedo = history_.canRedo && history_.canRedo();
        const EditCommands::Enabled e = EditCommands::enabled(describe(focus_), clipboardHasText_, history);
        undo_->setEnabled(e.undo);
        // Redo joins the menu with the application's own history.
        if (QAction* redo = menu_->findChild<QAction*>(QStringLiteral("redoItem")))
            redo->setEnabled(e.redo);
        cut_->setEnabled(e.cut);
        copy_->setEnabled(e.copy);
        paste_->setEnabled(e.paste);
        selectAll_->setEnabled(e.selectAll);
    }

private:
    void readClipboard() {
        // The clipboard may hand back no data at all. Text that is present but empty does not
        // count, as pasting it would insert nothing.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        clipboardHasText_ = data && data->hasText() && !data->text().isEmpty();
    }

    void follow(QWidget* focus) {
        // The previous widget's connections go first. Otherwise moving from one field to another
        // and back would leave the first connected twice, with two updates for each keystroke.
        for (const QMetaObject::Connection& c : watched_)
            disconnect(c);
        watched_.clear();
        focus_ = focus;
        const auto changed = [this] { update(); };
        if (auto* line = qobject_cast<QLineEdit*>(focus)) {
            // QLineEdit has no signal for its undo state, so textChanged stands in for it; the two
            // text editors below report theirs through undoAvailable.
            watched_ << connect(line, &QLineEdit::selectionChanged, this, changed)
                     << connect(line, &QLineEdit::textChanged, this, changed);
        } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
            watched_ << connect(text, &QTextEdit::selectionChanged, this, changed)
                     << connect(text, &QTextEdit::textChanged, this, changed)
                     << connect(text, &QTextEdit::undoAvailable, this, changed);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
            watched_ << connect(plain, &QPlainTextEdit::selectionChanged, this, changed)
                     << connect(plain, &QPlainTextEdit::textChanged, this, changed)
                     << connect(plain, &QPlainTextEdit::undoAvailable, this, changed);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(focus); view && view->model()) {
            // The model is watched rather than the view, since rows coming and going decide
            // whether there is anything to select.
            watched_ << connect(view->model(), &QAbstractItemModel::rowsInserted, this, changed)
                     << connect(view->model(), &QAbstractItemModel::rowsRemoved, this, changed)
                     << connect(view->model(), &QAbstractItemModel::modelReset, this, changed);
        }
        update();
    }

    QMenu* menu_;
    QAction* undo_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QAction* selectAll_;
    // Turns null by itself when the widget is destroyed, so an update after that describes no
    // focus instead of reading a dead widget.
    QPointer<QWidget> focus_;
    // Connections to the focused widget or its model, replaced by follow() at each change of
    // focus.
    QList<QMetaObject::Connection> watched_;
    // Set by readClipboard() alone, so that typing does not fetch the clipboard's contents at each
    // change.
    bool clipboardHasText_ = false;
    EditHistory history_;
};

// The menu bar's one EditEnabling, found by its name.
EditEnabling* editEnabling(QMenuBar* bar) {
    // The search goes down through the menus, as the object is a child of the Edit menu and not of
    // the bar. A null bar gives null.
    QObject* found = bar ? bar->findChild<QObject*>(QStringLiteral("editEnabling")) : nullptr;
    // EditEnabling has no Q_OBJECT macro, so qobject_cast cannot check it; the cast holds as long
    // as no other object under the bar takes that name.
    return static_cast<EditEnabling*>(found);
}

// Commands that answer from every window of the application (the About
// dialog too), not only from the window that holds the menu bar.
enum class Reach { Window, Application };

// Makes one menu item. An empty key sets no shortcut, and an empty handler connects nothing, which
// leaves the caller free to connect the action itself.
QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& key, const std::function<void()>& run,
                 Reach reach = Reach::Window) {
    QAction* action = menu->addAction(title);
    // Keep every title as written on platforms that move "About" or "Quit".
    action->setMenuRole(QAction::NoRole);
    if (!key.isEmpty())
        action->setShortcut(key);
    if (reach == Reach::Application)
        action->setShortcutContext(Qt::ApplicationShortcut);
    // The handler is copied into the connection, so the caller's MenuHandlers need not outlive the
    // building of the menu.
    if (run)
        QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
    return action;
}

QAction* addEdit(QMenu* menu, const QString& title, QKeyCombination key, Edit command) {
    return addItem(menu, title, QKeySequence(key), [command] { sendToFocus(command); });
}

// Lists do not count as text, so Undo with a list focused goes to the application's history.
bool textHasFocus() {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

// Undo and Redo: a text field's own while one has the focus, else the handler's.
QAction* addHistory(QMenu* menu, const QString& title, QKeyCombination key, Edit command,
                    const std::function<void()>& elsewhere) {
    // Decided when the item is triggered, not when it is built: Ctrl+Z in a line edit undoes
    // typing there, while the same keys in a list run the handler. Without a handler the command
    // goes to the focus in either case.
    QAction* action = addItem(menu, title, QKeySequence(key), [command, elsewhere] {
        if (textHasFocus() || !elsewhere)
            sendToFocus(command);
        else
            elsewhere();
    });
    // update() looks up "redoItem" by this name to enable Redo.
    action->setObjectName(command == Edit::Undo ? QStringLiteral("undoItem") : QStringLiteral("redoItem"));
    return action;
}

} // namespace

QMenuBar* buildMenuBar(const QString& appName, const MenuHandlers& handlers, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));

    QMenu* app = bar->addMenu(appName);
    app->setObjectName(QStringLiteral("appMenu"));
    addItem(app, QStringLiteral("About ") + appName, {}, handlers.showAbout);
    addItem(app, QStringLiteral("Check for Updates\u2026"), {}, handlers.checkUpdates);
    // Given no handler here because addItem() would drop the checked state, which the connection
    // below passes on.
    QAction* keep = addItem(app, QStringLiteral("Keep Labels After Restart"), {}, {});
    keep->setObjectName(QStringLiteral("keepLabelsItem"));
    keep->setCheckable(true);
    // Asked each time: systemctl or another window may have switched it.
    QObject::connect(app, &QMenu::aboutToShow, keep, [keep, on = handlers.keepingLabels] {
        // setChecked() emits toggled but not triggered, so refreshing the tick does not call
        // keepLabels.
        if (on)
            keep->setChecked(on());
    });
    // The action has already flipped when triggered arrives, so the value passed is the new state:
    // clicking an unticked item sends true.
    QObject::connect(keep, &QAction::triggered, keep, [keepLabels = handlers.keepLabels](bool on) {
        if (keepLabels)
            keepLabels(on);
    });
    app->addSeparator();
    addItem(app, QStringLiteral("Hide ") + appName, QKeySequence(Qt::CTRL | Qt::Key_H), handlers.hide,
            Reach::Application);
    addItem(app, QStringLiteral("Quit ") + appName, QKeySequence(Qt::CTRL | Qt::Key_Q), handlers.quit,
            Reach::Application);

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    addItem(file, QStringLiteral("Export Labels\u2026"), {}, handlers.exportLabels);
    addItem(file, QStringLiteral("Import Labels\u2026"), {}, handlers.importLabels);
    // Only a backend that can make names permanent offers it.
    if (handlers.makeNamesPermanent) {
        file->addSeparator();
        addItem(file, QStringLiteral("Make Names Permanent\u2026"), {}, handlers.makeNamesPermanent)
            ->setObjectName(QStringLiteral("makeNamesPermanentItem"));
    }

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    QAction* undo = addHistory(edit, QStringLiteral("Undo"), Qt::CTRL | Qt::Key_Z, Edit::Undo, handlers.undo);
    addHistory(edit, QStringLiteral("Redo"), Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Edit::Redo, handlers.redo);
    edit->addSeparator();
    QAction* cut = addEdit(edit, QStringLiteral("Cut"), Qt::CTRL | Qt::Key_X, Edit::Cut);
    QAction* copy = addEdit(edit, QStringLiteral("Copy"), Qt::CTRL | Qt::Key_C, Edit::Copy);
    QAction* paste = addEdit(edit, QStringLiteral("Paste"), Qt::CTRL | Qt::Key_V, Edit::Paste);
    QAction* selectAll = addEdit(edit, QStringLiteral("Select All"), Qt::CTRL | Qt::Key_A, Edit::SelectAll);
    // Made after the items, since its constructor already sets their enabled state. The Edit menu
    // owns it, so no pointer is kept here.
    new EditEnabling(edit, undo, cut, copy, paste, selectAll);

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    addItem(view, QStringLiteral("Refresh Devices"), QKeySequence(Qt::CTRL | Qt::Key_R), handlers.refreshAll,
            Reach::Application);
    return bar;
}

// Gives the Edit menu the application's undo history and applies it at once. Does nothing for a
// null bar or one without the enabling object.
void setEditHistory(QMenuBar* bar, const EditHistory& history) {
    if (EditEnabling* e = editEnabling(bar))
        e->setHistory(history);
}

// To be called when the application's own history changes: no signal watched here reports that, so
// Undo and Redo would keep their old state until the next focus, text or clipboard change or
// opening of the menu.
void updateEditMenu(QMenuBar* bar) {
    if (EditEnabling* e = editEnabling(bar))
        e->update();
}
