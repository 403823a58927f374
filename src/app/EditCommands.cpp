#include "app/EditCommands.h"

namespace EditCommands {

Enabled enabled(const Target& focus, bool clipboardHasText) {
    Enabled e;
    if (focus.textField) {
        e.undo = focus.editable && focus.canUndo;
        e.cut = focus.editable && focus.hasSelection;
        e.copy = focus.hasSelection;
        e.paste = focus.editable && clipboardHasText;
        e.selectAll = focus.hasText;
    } else if (focus.rowList) {
        e.selectAll = focus.hasRows;
    }
    return e;
}

} // namespace EditCommands
