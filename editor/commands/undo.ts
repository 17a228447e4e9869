// Undo and redo: the board steps back to the entry taken before the last change, or forward again
// to what an undo took away. The view comes back with the records, so an undo also shows the board
// where it was when the undone change began.
import { stepBack, stepForward } from "../board/history";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { closeFloatingControls } from "../panels/floating";
import { stopOrphanedVoice } from "../voice/playback";
import { applyHistoryStep } from "./change";

function afterStep(state: EditorState): void {
    // The selection named records of the state that was replaced.
    state.selectedIds = new Set();
    state.selectedArtboardId = null;
    closeFloatingControls();
    stopOrphanedVoice(state);
}

function step(move: (state: EditorState) => boolean, state: EditorState): boolean {
    return applyHistoryStep(() => {
        if (!move(state)) {
            return false;
        }
        afterStep(state);
        return true;
    });
}

/** Undoes the last change; nothing (and no report) when the history is empty. */
export function undo(state: EditorState = editor): boolean {
    return step(stepBack, state);
}

/** Redoes the last undone change; nothing when there is none, or when a change came after the undo. */
export function redo(state: EditorState = editor): boolean {
    return step(stepForward, state);
}
