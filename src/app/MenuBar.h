#pragma once

#include <QString>
#include <functional>

class QMenuBar;
class QWidget;

// What the menu items do. The edit items act on the widget that has the
// keyboard focus, the label being edited included; Undo and Redo act on a
// text field's typing, and elsewhere on what `undo` and `redo` do.
struct MenuHandlers {
    std::function<void()> showAbout;
    std::function<void()> checkUpdates;
    std::function<void()> hide;
    std::function<void()> quit;
    std::function<void()> refreshAll;
    // Undo and Redo of label changes, when the focus is not in a text field.
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> exportLabels;
    std::function<void()> importLabels;
    // Offered in the File menu only when set (on PipeWire).
    std::function<void()> makeNamesPermanent;
    // "Keep Labels After Restart": whether it is on, and switching it.
    std::function<bool()> keepingLabels;
    std::function<void(bool)> keepLabels;
};

// The fixed menu bar: the application menu (titled `appName`), File, Edit and
// View. Ctrl stands for the description's Command key. Hide, Quit and Refresh
// answer from every window of the application; the Edit items are enabled
// only while the focused widget can act on them.
QMenuBar* buildMenuBar(const QString& appName, const MenuHandlers& handlers, QWidget* parent = nullptr);

// The application's own history of changes, which Undo and Redo act on while
// no text field has the focus: the Edit menu asks it whenever it updates.
struct EditHistory {
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
};
void setEditHistory(QMenuBar* bar, const EditHistory& history);
// Brings the Edit items' enabled state up to date; for changes the menu
// cannot see by itself (the history above).
void updateEditMenu(QMenuBar* bar);
