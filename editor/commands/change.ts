// The one way the board changes: the undo entry is taken before the change, kept only when something
// changed, and afterwards the panels are refreshed, the canvas redrawn and the project flow told (it
// marks the board dirty and schedules the save). Every editing operation goes through here.
import { historySnapshot, pushHistory } from "../board/history";
import { editor } from "../board/state";
import type { EditorState, HistoryEntry } from "../board/types";
import { markChanged } from "../lifecycle/saving";
import { refreshPanels } from "../panels/refresh";
import { requestRedraw } from "../render/redraw";

/**
 * How a change ended: nothing changed (no entry, nothing reported); changed (the entry is kept);
 * or changed too little to be worth an undo step (a drag of a fraction of a unit), which is still
 * reported so that it is saved.
 */
export type ChangeOutcome = "unchanged" | "changed" | "changed-without-entry";

function settle(outcome: ChangeOutcome): void {
    if (outcome === "unchanged") {
        return;
    }
    refreshPanels();
    requestRedraw();
    markChanged();
}

/**
 * Runs `change` as one undoable step. `change` answers whether it changed anything (`true` for
 * "changed"); with "unchanged" no undo entry is added and nothing is reported.
 */
export function applyChange(
    change: () => boolean | ChangeOutcome,
    state: EditorState = editor,
): ChangeOutcome {
    const entry = historySnapshot(state);
    const answer = change();
    const outcome: ChangeOutcome = answer === true ? "changed" : answer === false ? "unchanged" : answer;
    if (outcome === "changed") {
        pushHistory(entry, state);
    }
    settle(outcome);
    return outcome;
}

/**
 * Ends a change that took its time (an import reading its files): its undo entry, taken before it
 * began, is kept, and the change is reported.
 */
export function recordChangeSince(history: HistoryEntry, state: EditorState = editor): void {
    pushHistory(history, state);
    settle("changed");
}

/**
 * Ends a pointer gesture or selection rectangle: its undo entry (taken at the press) is kept when the
 * gesture changed the board, and the release is always reported, so that the view and selection
 * work is saved too.
 */
export function recordGesture(history: HistoryEntry | null, state: EditorState = editor): void {
    if (history) {
        pushHistory(history, state);
    }
    settle("changed-without-entry");
}

/**
 * Runs a step through the history itself (undo, redo): it takes no undo entry of its own, since it
 * moves entries between the two lists, and it is reported like any change when it changed the board.
 */
export function applyHistoryStep(step: () => boolean): boolean {
    const changed = step();
    if (changed) {
        settle("changed");
    }
    return changed;
}
