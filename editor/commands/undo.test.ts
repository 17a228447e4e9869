// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { historySnapshot } from "../board/history";
import { buildSnapshot } from "../board/snapshot";
import { createEditorState, editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import { artboard, node } from "../input/test_support";
import { loadPageMarkup } from "../page/test_support";
import { applyChange, recordChangeSince } from "./change";
import { redo, undo } from "./undo";

/** The page's editor record, emptied: the change report and the panels follow that one. */
function board(): EditorState {
    Object.assign(editor, createEditorState("/home/u/boards"), { view: "canvas" });
    return editor;
}

/** One undoable change: moves the node to `x`. */
function moveTo(state: EditorState, x: number): void {
    applyChange(() => {
        state.nodes[0]!.x = x;
        return true;
    }, state);
}

beforeEach(() => {
    vi.useFakeTimers();
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
});

describe("undo", () => {
    it("keeps 40 steps: after 41 changes, 40 undos give the state after the first, a 41st does nothing", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1", x: 0 })];
        for (let x = 1; x <= 41; x += 1) {
            moveTo(state, x);
        }
        for (let i = 0; i < 40; i += 1) {
            expect(undo(state)).toBe(true);
        }
        expect(state.nodes[0]!.x).toBe(1);
        state.dirty = false;
        expect(undo(state)).toBe(false);
        expect(state.nodes[0]!.x).toBe(1);
        // Nothing to undo reports nothing: the board is not marked for saving.
        expect(state.dirty).toBe(false);
    });

    it("brings back the name, records and view, keeps the workspace when the entry has none, clears the selection", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1" })];
        state.artboards = [artboard({ id: "artboard_1" })];
        state.history = [
            {
                projectName: "",
                nodes: [],
                artboards: [],
                viewport: { x: 5, y: 6, zoom: 0.5 },
                workspacePath: "",
            },
        ];
        state.projectName = "新名字";
        state.selectedIds = new Set(["shape_1"]);
        state.selectedArtboardId = "artboard_1";
        undo(state);
        expect(state.projectName).toBe("未命名情绪板");
        expect(state.nodes).toEqual([]);
        expect(state.artboards).toEqual([]);
        expect(state.viewport).toEqual({ x: 5, y: 6, zoom: 0.5 });
        expect(state.workspacePath).toBe("/home/u/boards");
        expect(state.selectedIds.size).toBe(0);
        expect(state.selectedArtboardId).toBeNull();
        expect(state.dirty).toBe(true);
        expect(document.getElementById("selectionInfo")?.textContent).toBe("无选中对象");
    });

    it("after panning moves the view back to where the undone change began", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1", x: 0 })];
        state.viewport = { x: 0, y: 0, zoom: 1 };
        moveTo(state, 10);
        // Panning takes no entry.
        state.viewport = { x: 300, y: -40, zoom: 1 };
        undo(state);
        expect(state.nodes[0]!.x).toBe(0);
        expect(state.viewport).toEqual({ x: 0, y: 0, zoom: 1 });
        expect(document.getElementById("zoomLabel")?.textContent).toBe("100%");
    });

    it("after an import removes its nodes; their assets stay in memory but leave the snapshots", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1" })];
        const before = historySnapshot(state);
        state.assets.set("asset_1", { id: "asset_1", kind: "image", dataUrl: "data:image/png;base64,AAAA" });
        state.nodes.push(node({ id: "image_1", type: "image", assetId: "asset_1" }));
        recordChangeSince(before, state);
        expect(Object.keys(buildSnapshot(true, null, state).assets)).toEqual(["asset_1"]);
        undo(state);
        expect(state.nodes.map((each) => each.id)).toEqual(["shape_1"]);
        expect(state.assets.has("asset_1")).toBe(true);
        expect(buildSnapshot(true, null, state).assets).toEqual({});
        // Redo brings the picture back, with its content still at hand.
        redo(state);
        expect(buildSnapshot(true, null, state).assets.asset_1?.dataUrl).toBe("data:image/png;base64,AAAA");
    });

    it("entries are copies: later edits, in place or of a restored board, do not reach them", () => {
        const state = board();
        const voice: BoardNode = node({ id: "voice_1", type: "voice", waveform: [1, 2, 3] });
        state.nodes = [voice];
        applyChange(() => {
            voice.x = 50;
            voice.waveform!.push(4);
            return true;
        }, state);
        expect(state.history[0]!.nodes[0]).toMatchObject({ x: 0, waveform: [1, 2, 3] });
        undo(state);
        // The restored board is the board's own: editing it leaves the redo entry alone.
        state.nodes[0]!.x = 999;
        state.nodes[0]!.waveform!.push(9);
        expect(state.redoHistory[0]!.nodes[0]).toMatchObject({ x: 50, waveform: [1, 2, 3, 4] });
        redo(state);
        state.nodes[0]!.waveform!.push(10);
        expect(state.redoHistory).toEqual([]);
        expect(state.history.at(-1)!.nodes[0]).toMatchObject({ x: 999, waveform: [1, 2, 3, 9] });
    });
});

describe("redo", () => {
    it("after three undos redoes two; a new change then clears the rest", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1", x: 0 })];
        for (const x of [1, 2, 3, 4]) {
            moveTo(state, x);
        }
        undo(state);
        undo(state);
        undo(state);
        expect(state.nodes[0]!.x).toBe(1);
        expect(redo(state)).toBe(true);
        expect(redo(state)).toBe(true);
        expect(state.nodes[0]!.x).toBe(3);
        moveTo(state, 7);
        expect(redo(state)).toBe(false);
        expect(state.nodes[0]!.x).toBe(7);
        // The history runs on from the redone state: 7 ← 3 ← 2 ← 1 ← 0.
        const seen = [];
        while (undo(state)) {
            seen.push(state.nodes[0]!.x);
        }
        expect(seen).toEqual([3, 2, 1, 0]);
    });

    it("keeps at most 40 steps and brings back the view the undo left", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1", x: 0 })];
        for (let x = 1; x <= 45; x += 1) {
            moveTo(state, x);
        }
        state.viewport = { x: 12, y: 34, zoom: 2 };
        while (undo(state)) {
            // all the way back
        }
        expect(state.redoHistory).toHaveLength(40);
        redo(state);
        expect(state.nodes[0]!.x).toBe(6);
        let redone = 1;
        while (redo(state)) {
            redone += 1;
        }
        expect(redone).toBe(40);
        expect(state.nodes[0]!.x).toBe(45);
        expect(state.viewport).toEqual({ x: 12, y: 34, zoom: 2 });
    });

    it("survives selecting and panning, which are no changes", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1", x: 0 })];
        moveTo(state, 1);
        undo(state);
        state.selectedIds = new Set(["shape_1"]);
        state.viewport = { x: 1, y: 1, zoom: 1 };
        expect(redo(state)).toBe(true);
        expect(state.nodes[0]!.x).toBe(1);
    });
});
