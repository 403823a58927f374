/*
 * Works out which editing commands are enabled from plain facts, without touching a widget.
 */
#include "app/EditCommands.h"

namespace EditCommands {

Enabled enabled(const Target& focus, bool clipboardHasText, const History& history) {
    Enabled e;
    // A text field shuts out the history: with nothing to undo in it, Undo is off even when
    // history.canUndo is true.
    if (focus.textField) {
        e.undo = focus.editable && focus.canUndo;
        e.redo = focus.editable && focus.canRedo;
        e.cut = focus.editable && focus.hasSelection;
        e.copy = focus.hasSelection;
        e.paste = focus.editable && clipboardHasText;
        e.selectAll = focus.hasText;
        return e;
    }
    e.undo = history.canUndo;
    e.redo = history.canRedo;
    if (focus.rowList)
        e.selectAll = focus.hasRows;
    return e;
}

} // namespace EditCommands
