// The text box open in the text editor over the canvas. Leaving the board, renaming it or closing the
// window first ends the edit, so that what was typed is part of what gets saved.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";

/** Ends the text edit under way, if any, keeping what was typed. */
export function commitTextEdit(state: EditorState = editor): void {
    if (state.editingTextId === null) {
        return;
    }
    state.editingTextId = null;
    state.textEditBefore = null;
}
