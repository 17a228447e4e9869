// Deleting the selection: the selected nodes, or the selected artboard with every node it holds.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { closeFloatingControls } from "../panels/floating";
import { stopOrphanedVoice } from "../voice/playback";
import { applyChange } from "./change";

/**
 * Removes the selected artboard with its member nodes, then the selected nodes, as one undoable
 * change. The remaining artboards are numbered 0, 1, 2 … in the order they are stored (the order
 * they were added or read). Nothing when nothing that exists is selected.
 */
export function deleteSelection(state: EditorState = editor): void {
    if (state.selectedIds.size === 0 && state.selectedArtboardId === null) {
        return;
    }
    applyChange(() => {
        const nodeCount = state.nodes.length;
        const artboardCount = state.artboards.length;
        const artboardId = state.selectedArtboardId;
        if (artboardId !== null) {
            state.artboards = state.artboards.filter((artboard) => artboard.id !== artboardId);
            state.nodes = state.nodes.filter((node) => node.parentArtboardId !== artboardId);
            state.artboards.forEach((artboard, index) => {
                artboard.order = index;
            });
            state.selectedArtboardId = null;
        }
        const selected = state.selectedIds;
        state.nodes = state.nodes.filter((node) => !selected.has(node.id));
        state.selectedIds = new Set();
        stopOrphanedVoice(state);
        closeFloatingControls();
        // A selection of records that no longer exist removes nothing: no undo entry, no save.
        return state.nodes.length !== nodeCount || state.artboards.length !== artboardCount;
    }, state);
}
