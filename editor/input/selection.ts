// Selecting nodes and artboards: a node selection clears the selected artboard and the other way
// round. Selecting takes no undo entry.
import { sortedArtboards } from "../board/order";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { hideFileActions, showFileActions } from "../media/file_actions";
import { closeFloatingControls } from "../panels/floating";
import { refreshPanels } from "../panels/refresh";
import { requestRedraw } from "../render/redraw";

/** Makes `ids` the node selection; a node selection never goes with a selected artboard. */
export function setSelection(ids: Set<string>, state: EditorState = editor): void {
    state.selectedIds = ids;
    state.selectedArtboardId = null;
}

/** Selects one node alone (none for null), refreshes the panels and redraws. */
export function selectNode(id: string | null, state: EditorState = editor): void {
    state.selectedIds = id === null ? new Set() : new Set([id]);
    state.selectedArtboardId = null;
    const node = state.nodes.find((candidate) => candidate.id === id);
    if (node?.type === "document") {
        showFileActions(node, state);
    } else {
        hideFileActions();
    }
    refreshPanels(state);
    requestRedraw();
}

/** Selects an artboard (not a locked or missing one) and clears the node selection. */
export function selectArtboard(id: string, state: EditorState = editor): void {
    const artboard = state.artboards.find((candidate) => candidate.id === id);
    if (!artboard || artboard.locked) {
        return;
    }
    state.selectedIds = new Set();
    state.selectedArtboardId = id;
    closeFloatingControls();
    refreshPanels(state);
    requestRedraw();
}

/**
 * Selects every node of the board, locked ones too (as a selection rectangle over all of them would).
 * A board of artboards alone selects its first unlocked artboard in the list's order: an artboard
 * selection holds one artboard. Takes no undo entry.
 */
export function selectAll(state: EditorState = editor): void {
    if (state.nodes.length > 0) {
        state.selectedIds = new Set(state.nodes.map((node) => node.id));
        state.selectedArtboardId = null;
    } else {
        const first = sortedArtboards(state.artboards).find((artboard) => !artboard.locked);
        if (!first) {
            return;
        }
        state.selectedIds = new Set();
        state.selectedArtboardId = first.id;
    }
    hideFileActions();
    closeFloatingControls();
    refreshPanels(state);
    requestRedraw();
}
