// The undo history and what undo took away (the redo list). An entry holds copies of the records
// undo brings back: the board's name, nodes, artboards, view and workspace folder. Asset contents
// never enter an entry: nodes name their pictures by id, and the asset map, which the history
// leaves alone, keeps every content.
import { defaultViewport, UNDO_DEPTH, UNTITLED_BOARD } from "./presets";
import { editor } from "./state";
import type { Artboard, BoardNode, EditorState, HistoryEntry } from "./types";

/**
 * A node's own copy: every field copied, the one array field (a voice note's waveform) too. A
 * voice note's recording is a string, which is shared, never copied.
 */
export function copyNode(node: BoardNode): BoardNode {
    const copy = { ...node };
    if (Array.isArray(node.waveform)) {
        copy.waveform = [...node.waveform];
    }
    return copy;
}

function copyRecords(nodes: readonly BoardNode[], artboards: readonly Artboard[]) {
    return { nodes: nodes.map(copyNode), artboards: artboards.map((artboard) => ({ ...artboard })) };
}

/**
 * An undo entry: copies of the name, nodes, artboards, view and workspace folder. The copies are
 * record by record, not a deep clone, so that an entry of a big board stays cheap to take: a deep
 * clone would also copy every voice note's recording.
 */
export function historySnapshot(state: EditorState = editor): HistoryEntry {
    return {
        projectName: state.projectName,
        ...copyRecords(state.nodes, state.artboards),
        viewport: { ...state.viewport },
        workspacePath: state.workspacePath,
    };
}

function keepNewest(list: HistoryEntry[]): void {
    if (list.length > UNDO_DEPTH) {
        list.splice(0, list.length - UNDO_DEPTH);
    }
}

/**
 * Appends an undo entry (by default one of the state now), keeping the newest 40. It starts a new
 * line of changes, so what undo took away can no longer be redone.
 */
export function pushHistory(entry?: HistoryEntry, state: EditorState = editor): void {
    state.history.push(entry ?? historySnapshot(state));
    keepNewest(state.history);
    state.redoHistory = [];
}

/** Forgets every undo and redo step: another board replaces this one. */
export function clearHistory(state: EditorState = editor): void {
    state.history = [];
    state.redoHistory = [];
}

/**
 * Brings the records of `entry` back. Missing parts read as an empty board's; an empty workspace
 * folder keeps the current one, so an undo never forgets where new boards are made.
 */
function restore(entry: HistoryEntry, state: EditorState): void {
    const records = copyRecords(entry.nodes ?? [], entry.artboards ?? []);
    state.projectName = entry.projectName || UNTITLED_BOARD;
    state.nodes = records.nodes;
    state.artboards = records.artboards;
    state.viewport = entry.viewport ? { ...entry.viewport } : defaultViewport();
    state.workspacePath = entry.workspacePath || state.workspacePath || "";
}

/**
 * Takes the newest undo entry off the history and brings its records back; the state it replaces
 * goes to the redo list. Answers false, changing nothing, when the history is empty.
 */
export function stepBack(state: EditorState = editor): boolean {
    const entry = state.history.pop();
    if (!entry) {
        return false;
    }
    state.redoHistory.push(historySnapshot(state));
    keepNewest(state.redoHistory);
    restore(entry, state);
    return true;
}

/**
 * Brings back what the last undo took away; the state it replaces goes back on the history.
 * Answers false, changing nothing, when there is nothing to redo.
 */
export function stepForward(state: EditorState = editor): boolean {
    const entry = state.redoHistory.pop();
    if (!entry) {
        return false;
    }
    state.history.push(historySnapshot(state));
    keepNewest(state.history);
    restore(entry, state);
    return true;
}
