/*
 * Tests the application's menu bar and the rules for its Edit menu. buildMenuBar() receives
 * handlers that merely append a word to a list, so triggering an item shows which handler ran and
 * how often. The fixture puts the bar in a shown, active window with two text fields, because the
 * Edit items depend on the focused widget, its selection and the clipboard.
 * EditCommands::enabled() is also tested alone, from tables of described states, and the later
 * tests check the same rules on live widgets.
 */
#include "app/EditCommands.h"
#include "app/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An empty key means that the item has no shortcut.
struct Row {
    QString title; // "-" for a separator
    QKeySequence key;
};

std::vector<Row> rows(const QMenu* menu) {
    std::vector<Row> out;
    for (const QAction* a : menu->actions())
        out.push_back({a->isSeparator() ? QStringLiteral("-") : a->text(), a->shortcut()});
    return out;
}

// Looks through the menus from left to right and returns the first exact match, or null. Each
// entry of the bar must have a menu. Titles ending in an ellipsis need the single character
// U+2026, not three dots.
QAction* item(const QMenuBar* bar, const QString& title) {
    for (QAction* m : bar->actions())
        for (QAction* a : m->menu()->actions())
            if (a->text() == title)
                return a;
    return nullptr;
}

// A window with the menu bar and a label field, as while a label is edited.
class ShellMenu : public ::testing::Test {
protected:
    // makeNamesPermanent is left unset, so the bar has no item for it and the File menu ends after
    // the two label items.
    ShellMenu() {
        handlers.showAbout = [this] { calls << QStringLiteral("about"); };
        handlers.checkUpdates = [this] { calls << QStringLiteral("check"); };
        handlers.hide = [this] { calls << QStringLiteral("hide"); };
        handlers.quit = [this] { calls << QStringLiteral("quit"); };
        handlers.refreshAll = [this] { calls << QStringLiteral("refresh"); };
        handlers.exportLabels = [this] { calls << QStringLiteral("export"); };
        handlers.importLabels = [this] { calls << QStringLiteral("import"); };
        bar = buildMenuBar(QStringLiteral("Quorvel I/O"), handlers);
        // The window takes ownership of the bar, and of the central widget with its fields, so the
        // plain pointers below need no cleanup.
        window.setMenuBar(bar);
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        field = new QLineEdit(QStringLiteral("Main L"));
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        window.setCentralWidget(central);
        window.show();
        window.activateWindow();
        // A fatal assertion cannot be used in a constructor, hence the expectation; the tests rely
        // on the window being active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    MenuHandlers handlers;
    QStringList calls;
    // Declared after calls and handlers, so it is destroyed before them: a callback that runs
    // while the window goes down still finds the list.
    QMainWindow window;
    QMenuBar* bar;
    QLineEdit* field;
    QLineEdit* other;
};

} // namespace

TEST_F(ShellMenu, HasExactlyTheFourMenusAndTheirItems) {
    const QList<QAction*> menus = bar->actions();
    // The sizes are asserted before any indexing, here and for each menu below.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Quorvel I/O"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(menus[3]->text(), QStringLiteral("View"));

    // Gives Ctrl plus one key; Redo is written out in the table because it adds Shift.
    const auto ctrl = [](Qt::Key k) { return QKeySequence(Qt::CTRL | k); };
    const struct {
        int menu;
        std::vector<Row> expected;
    } cases[] = {
        {0,
         {{QStringLiteral("About Quorvel I/O"), {}},
          {QStringLiteral("Check for Updates\u2026"), {}},
          {QStringLiteral("Keep Labels After Restart"), {}},
          {QStringLiteral("-"), {}},
          {QStringLiteral("Hide Quorvel I/O"), ctrl(Qt::Key_H)},
          {QStringLiteral("Quit Quorvel I/O"), ctrl(Qt::Key_Q)}}},
        {1, {{QStringLiteral("Export Labels\u2026"), {}}, {QStringLiteral("Import Labels\u2026"), {}}}},
        {2,
         {{QStringLiteral("Undo"), ctrl(Qt::Key_Z)},
          {QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
          {QStringLiteral("-"), {}},
          {QStringLiteral("Cut"), ctrl(Qt::Key_X)},
          {QStringLiteral("Copy"), ctrl(Qt::Key_C)},
          {QStringLiteral("Paste"), ctrl(Qt::Key_V)},
          {QStringLiteral("Select All"), ctrl(Qt::Key_A)}}},
        {3, {{QStringLiteral("Refresh Devices"), ctrl(Qt::Key_R)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        const std::vector<Row> got = rows(menus[c.menu]->menu());
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, c.expected[i].title);
            EXPECT_EQ(got[i].key, c.expected[i].key) << got[i].title.toStdString();
        }
    }
}

TEST_F(ShellMenu, ItemsRunTheirActions) {
    const struct {
        const char* title;
        const char* call;
    } cases[] = {{"About Quorvel I/O", "about"},   {"Check for Updates\u2026", "check"},
                 {"Hide Quorvel I/O", "hide"},     {"Quit Quorvel I/O", "quit"},
                 {"Refresh Devices", "refresh"},   {"Export Labels\u2026", "export"},
                 {"Import Labels\u2026", "import"}};
    // The list is emptied before each item and must then hold exactly one word, so an item wired
    // to two handlers, or twice to one, fails too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        calls.clear();
        // The titles contain a non-ASCII ellipsis and need UTF-8 decoding; the recorded words are
        // plain ASCII.
        QAction* a = item(bar, QString::fromUtf8(c.title));
        ASSERT_NE(a, nullptr);
        a->trigger();
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.call)});
    }
}

TEST(ShellMenuPermanentNames, OfferedInTheFileMenuOnlyWhenTheBackendCanDoIt) {
    MenuHandlers handlers;
    QStringList calls;
    handlers.exportLabels = [&] { calls << QStringLiteral("export"); };
    handlers.importLabels = [&] { calls << QStringLiteral("import"); };
    // These bars get no window as parent, so the test owns and deletes them.
    const std::unique_ptr<QMenuBar> without(buildMenuBar(QStringLiteral("Quorvel I/O"), handlers));
    EXPECT_EQ(item(without.get(), QStringLiteral("Make Names Permanent\u2026")), nullptr);

    // Set after the first bar was built, so the second bar alone offers the item. The File menu
    // grows from two rows to four: the label items, a separator and the new item.
    handlers.makeNamesPermanent = [&] { calls << QStringLiteral("permanent"); };
    const std::unique_ptr<QMenuBar> with(buildMenuBar(QStringLiteral("Quorvel I/O"), handlers));
    const std::vector<Row> file = rows(with->actions()[1]->menu());
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[2].title, QStringLiteral("-"));
    EXPECT_EQ(file[3].title, QStringLiteral("Make Names Permanent\u2026"));
    item(with.get(), QStringLiteral("Make Names Permanent\u2026"))->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("permanent")});
}

TEST_F(ShellMenu, ShortcutsReachTheActionsWhileALabelIsEditedOrNot) {
    // The first pass edits a field, the second asks for focus on the bar. The keys go to the
    // window both times and must arrive in order, once each.
    for (QWidget* focus : {static_cast<QWidget*>(field), static_cast<QWidget*>(bar)}) {
        focus->setFocus();
        calls.clear();
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(calls,
                  (QStringList{QStringLiteral("refresh"), QStringLiteral("hide"), QStringLiteral("quit")}));
    }
}

TEST_F(ShellMenu, EditItemsActOnTheFieldBeingEdited) {
    field->setFocus();
    // The Edit items act on the focused widget, so the steps below mean nothing unless the field
    // really has the focus.
    ASSERT_EQ(QApplication::focusWidget(), field);

    // Each step builds on the one before: the copied text reaches the clipboard, Cut empties the
    // field, and two pastes give "Main L" twice. Undo then takes back the second paste alone.
    item(bar, QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("Main L"));
    item(bar, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Main L"));
    item(bar, QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(field->text(), QString());
    item(bar, QStringLiteral("Paste"))->trigger();
    item(bar, QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("Main LMain L"));
    item(bar, QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("Main L"));
    EXPECT_EQ(other->text(), QString()); // the other field is untouched

    // The keys do the same in the field itself.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("Main L"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Main L"));
    // None of the editing steps may reach the window's handlers.
    EXPECT_TRUE(calls.isEmpty());
}

TEST(EditCommands, EnabledOnlyWhenTheyCanAct) {
    using EditCommands::Enabled;
    using EditCommands::Target;
    // Each state is a copy of an earlier one with a few flags changed. readOnly therefore still
    // has text, a selection and canUndo set, and being read-only has to override these.
    Target empty;
    empty.textField = empty.editable = true;
    Target typed = empty;
    typed.hasText = typed.canUndo = true;
    Target selected = typed;
    selected.hasSelection = true;
    Target readOnly = selected;
    readOnly.editable = false;
    Target table;
    table.rowList = true;
    table.hasRows = true;
    Target emptyTable = table;
    emptyTable.hasRows = false;
    struct Case {
        const char* name;
        Target focus;
        bool clipboardHasText;
        Enabled expected; // undo, redo, cut, copy, paste, select all
    };
    // No history is passed in these cases, and Undo and Redo are then off outside text fields. A
    // list with rows offers Select All and nothing else, even when the clipboard holds text.
    const Case cases[] = {
        {"nothing focused", {}, true, {false, false, false, false, false, false}},
        {"empty field, empty clipboard", empty, false, {false, false, false, false, false, false}},
        {"empty field, text to paste", empty, true, {false, false, false, false, true, false}},
        {"typed into", typed, false, {true, false, false, false, false, true}},
        {"with a selection", selected, true, {true, false, true, true, true, true}},
        {"read-only with a selection", readOnly, true, {false, false, false, true, false, true}},
        {"the channel table", table, true, {false, false, false, false, false, true}},
        {"an empty table", emptyTable, true, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditCommands::enabled(c.focus, c.clipboardHasText), c.expected);
    }

    // Undo and Redo: a text field's own typing while one has the focus,
    // elsewhere the application's history of changes.
    Target undone = typed;
    // Models typing that was undone: the field can redo but not undo, the opposite of the typed
    // state.
    undone.canUndo = false;
    undone.canRedo = true;
    const EditCommands::History both{true, true};
    struct HistoryCase {
        const char* name;
        Target focus;
        EditCommands::History history;
        bool undo, redo;
    };
    // The last two rows pass a history that allows both directions, to show that a text field does
    // not fall back on it, not even a read-only one where neither command is possible.
    const HistoryCase historyCases[] = {
        {"table, history to undo", table, {true, false}, true, false},
        {"table, history to redo", table, {false, true}, false, true},
        {"nothing focused, history both ways", {}, both, true, true},
        {"typing taken back, history ignored", undone, both, false, true},
        {"read-only field, history ignored", readOnly, both, false, false},
    };
    for (const HistoryCase& c : historyCases) {
        SCOPED_TRACE(c.name);
        // The clipboard flag can stay false, since just undo and redo are compared.
        const Enabled e = EditCommands::enabled(c.focus, false, c.history);
        EXPECT_EQ(e.undo, c.undo);
        EXPECT_EQ(e.redo, c.redo);
    }
}

TEST_F(ShellMenu, EditItemsAreEnabledOnlyWhenTheyCanAct) {
    // Returns the titles of the enabled items in menu order, joined by commas, so one comparison
    // covers the whole state. Redo is not looked at. The menu is not opened first, so the items
    // have to follow changes of focus, selection and clipboard by themselves.
    const auto enabled = [this] {
        QStringList on;
        for (const char* title : {"Undo", "Cut", "Copy", "Paste", "Select All"})
            if (item(bar, QString::fromLatin1(title))->isEnabled())
                on << QString::fromLatin1(title);
        return on.join(QLatin1Char(','));
    };
    // The clipboard is shared by the whole application, and text left by an earlier test would
    // enable Paste.
    QGuiApplication::clipboard()->clear();
    other->setFocus();
    EXPECT_EQ(enabled(), QString()); // an empty field, nothing to paste

    field->setFocus();
    EXPECT_EQ(enabled(), QStringLiteral("Select All"));
    field->selectAll();
    EXPECT_EQ(enabled(), QStringLiteral("Cut,Copy,Select All"));
    QGuiApplication::clipboard()->setText(QStringLiteral("Front L"));
    EXPECT_EQ(enabled(), QStringLiteral("Cut,Copy,Paste,Select All"));
    // Typing replaces the selected text, so the selection is gone and Cut and Copy go off, while
    // the new typing can be undone.
    QTest::keyClicks(field, QStringLiteral("Monitor"));
    EXPECT_EQ(enabled(), QStringLiteral("Undo,Paste,Select All"));

    // Read-only keeps what does not change the text: Copy and Select All. Undo and Paste go off
    // although there was typing and the clipboard has text.
    field->setReadOnly(true);
    field->selectAll();
    EXPECT_EQ(enabled(), QStringLiteral("Copy,Select All"));

    // A widget that is no text field and no list: nothing to edit.
    auto* button = new QPushButton(QStringLiteral("Restore"), window.centralWidget());
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden widget does not get the focus.
    button->show();
    button->setFocus();
    EXPECT_EQ(enabled(), QString());
}

TEST_F(ShellMenu, UndoFollowsTheApplicationsHistoryOutsideTextFields) {
    // The menu asks again while the window closes after the test: the flag
    // lives as long as the question can be asked.
    const auto canUndo = std::make_shared<bool>(false);
    // The first callback answers for Undo and the second for Redo, which is never possible here.
    setEditHistory(bar, {[canUndo] { return *canUndo; }, [] { return false; }});
    auto* button = new QPushButton(QStringLiteral("Restore"), window.centralWidget());
    button->show();
    button->setFocus();
    QAction* undo = item(bar, QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled());
    *canUndo = true;
    // Changing the flag sends no signal, so the menu has to be told to ask the history again.
    updateEditMenu(bar);
    EXPECT_TRUE(undo->isEnabled());
    // In a text field its own typing decides.
    other->setFocus();
    // The history still says yes, but this field has no typing to take back. No explicit update is
    // made this time: moving the focus must be enough.
    EXPECT_FALSE(undo->isEnabled());
}
