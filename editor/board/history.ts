import { UNDO_DEPTH } from "./presets";
import { editor } from "./state";
import type { EditorState, HistoryEntry } from "./types";

/** An undo entry: a deep copy of the name, nodes, artboards, view and workspace folder. */
export function historySnapshot(state: EditorState = editor): HistoryEntry {
    return structuredClone({
        projectName: state.projectName,
        nodes: state.nodes,
        artboards: state.artboards,
        viewport: state.viewport,
        workspacePath: state.workspacePath,
    });
}

/** Appends an undo entry (by default one of the state now), keeping the newest 40. */
export function pushHistory(entry?: HistoryEntry, state: EditorState = editor): void {
    state.history.push(entry ?? historySnapshot(state));
    if (state.history.length > UNDO_DEPTH) {
        state.history.splice(0, state.history.length - UNDO_DEPTH);
    }
}
