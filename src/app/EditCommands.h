#pragma once

// When the standard editing commands of the Edit menu can act. They act on
// the widget that has the keyboard focus; an item is enabled only when that
// widget would do something with it.
namespace EditCommands {

// What the focused widget offers.
struct Target {
    bool textField = false;    // a text field (a label being edited, a text box)
    bool editable = false;     // ... that takes typing
    bool hasSelection = false; // ... with selected text
    bool hasText = false;      // ... with any text at all
    bool canUndo = false;      // ... with a change to take back
    bool canRedo = false;      // ... with a change taken back to make again
    bool rowList = false;      // a list or table whose rows can all be selected
    bool hasRows = false;      // ... with rows in it
};

// The application's own history of changes (label renames), which Undo and
// Redo act on while no text field has the focus.
struct History {
    bool canUndo = false;
    bool canRedo = false;
};

struct Enabled {
    bool undo = false;
    bool redo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
    friend bool operator==(const Enabled&, const Enabled&) = default;
};

Enabled enabled(const Target& focus, bool clipboardHasText, const History& history = {});

} // namespace EditCommands
