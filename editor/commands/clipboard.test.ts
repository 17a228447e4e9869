// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { sortedArtboards } from "../board/order";
import { createEditorState, editor } from "../board/state";
import type { EditorState } from "../board/types";
import { artboard, node } from "../input/test_support";
import { loadPageMarkup } from "../page/test_support";
import { copySelection, pasteClipboard } from "./clipboard";
import { deleteSelection } from "./delete";
import { undo } from "./undo";

function board(): EditorState {
    Object.assign(editor, createEditorState(), { view: "canvas" });
    return editor;
}

const ids = (records: ReadonlyArray<{ id: string }>) => records.map((record) => record.id);

beforeEach(() => {
    vi.useFakeTimers();
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
});

describe("copying and pasting nodes", () => {
    it("copying with nothing selected empties the clipboard, and pasting then does nothing", () => {
        const state = board();
        state.nodes = [node({ id: "shape_1" })];
        state.selectedIds = new Set(["shape_1"]);
        copySelection(state);
        state.selectedIds = new Set(["gone"]);
        copySelection(state);
        expect(state.internalClipboard).toBeNull();
        pasteClipboard(state);
        expect(ids(state.nodes)).toEqual(["shape_1"]);
        expect(state.history).toEqual([]);
        expect(state.dirty).toBe(false);
    });

    it("pasting twice puts both copies 34 right of and below the originals, the second pair on top", () => {
        const state = board();
        state.artboards = [artboard({ id: "artboard_1", x: 0, y: 0, width: 300, height: 300 })];
        state.nodes = [
            node({ id: "text_a", type: "text", x: 0, y: 0, width: 100, height: 40, zIndex: 5, text: "上" }),
            node({ id: "shape_b", type: "shape", x: 400, y: 10, zIndex: 2, parentArtboardId: "artboard_1" }),
        ];
        state.selectedIds = new Set(["text_a", "shape_b"]);
        copySelection(state);
        // The copies were taken at the copy: later edits of the originals do not reach them.
        state.nodes[0]!.text = "改过";
        pasteClipboard(state);
        const first = state.nodes.slice(2);
        pasteClipboard(state);
        const second = state.nodes.slice(4);
        for (const pasted of [first, second]) {
            // Bottom first, as the originals are stacked.
            expect(pasted.map(({ type, x, y, text }) => ({ type, x, y, text }))).toEqual([
                { type: "shape", x: 434, y: 44, text: undefined },
                { type: "text", x: 34, y: 34, text: "上" },
            ]);
            expect(pasted.map((each) => each.id.split("_")[0])).toEqual(["shape", "text"]);
            // Parents follow the new places: the shape now lies outside the artboard, the text inside.
            expect(pasted.map((each) => each.parentArtboardId)).toEqual([null, "artboard_1"]);
        }
        expect([...first, ...second].map((each) => each.zIndex)).toEqual([6, 7, 8, 9]);
        expect(new Set(ids(state.nodes)).size).toBe(6);
        expect([...state.selectedIds]).toEqual(ids(second));
        expect(state.history).toHaveLength(2);
        expect(document.getElementById("selectionInfo")?.textContent).toBe("2 个对象 · shape, text");
    });
});

describe("deleting", () => {
    it("removes the selected nodes as one undoable change, and does nothing without a selection", () => {
        const state = board();
        state.nodes = [node({ id: "a" }), node({ id: "b" }), node({ id: "c" })];
        deleteSelection(state);
        expect(state.history).toEqual([]);
        state.selectedIds = new Set(["a", "c"]);
        deleteSelection(state);
        expect(ids(state.nodes)).toEqual(["b"]);
        expect(state.selectedIds.size).toBe(0);
        undo(state);
        expect(ids(state.nodes)).toEqual(["a", "b", "c"]);
    });

    it("an artboard goes with its members, and the others are numbered in stored order", () => {
        const state = board();
        // Stored A, B, C; shown C, A, B.
        state.artboards = [
            artboard({ id: "A", order: 1 }),
            artboard({ id: "B", order: 2 }),
            artboard({ id: "C", order: 0 }),
        ];
        state.nodes = [
            node({ id: "in_b", parentArtboardId: "B" }),
            node({ id: "in_a", parentArtboardId: "A" }),
            node({ id: "free" }),
        ];
        state.selectedArtboardId = "B";
        deleteSelection(state);
        expect(state.artboards.map(({ id, order }) => [id, order])).toEqual([
            ["A", 0],
            ["C", 1],
        ]);
        expect(ids(sortedArtboards(state.artboards))).toEqual(["A", "C"]);
        expect(ids(state.nodes)).toEqual(["in_a", "free"]);
        expect(state.selectedArtboardId).toBeNull();
    });
});

describe("copying an artboard", () => {
    it("pastes a duplicate: named with 副本, 72 right and below, with its members, selected", () => {
        const state = board();
        state.artboards = [
            artboard({ id: "artboard_1", name: "Moodboard 01", order: 0, x: 0 }),
            artboard({ id: "artboard_2", name: "Moodboard 02", order: 1, x: 1400, y: 0, locked: true }),
        ];
        state.nodes = [
            node({ id: "image_1", type: "image", x: 1500, y: 100, zIndex: 3, assetId: "asset_1" }),
            node({ id: "text_1", type: "text", x: 1600, y: 200, zIndex: 1 }),
            node({ id: "shape_1", x: 10, y: 10, zIndex: 9 }),
        ];
        for (const each of state.nodes) {
            each.parentArtboardId = each.x > 1000 ? "artboard_2" : "artboard_1";
        }
        state.selectedArtboardId = "artboard_2";
        copySelection(state);
        pasteClipboard(state);
        const copy = state.artboards[2]!;
        expect(copy).toMatchObject({
            name: "Moodboard 02 副本",
            order: 2,
            x: 1472,
            y: 72,
            width: 1200,
            height: 675,
            locked: true,
        });
        expect(copy.id).toMatch(/^artboard_/);
        expect(copy.id).not.toBe("artboard_2");
        const members = state.nodes.slice(3);
        expect(
            members.map(({ type, x, y, zIndex, parentArtboardId, assetId }) => ({
                type,
                x,
                y,
                zIndex,
                parentArtboardId,
                assetId,
            })),
        ).toEqual([
            { type: "text", x: 1672, y: 272, zIndex: 10, parentArtboardId: copy.id, assetId: undefined },
            { type: "image", x: 1572, y: 172, zIndex: 11, parentArtboardId: copy.id, assetId: "asset_1" },
        ]);
        expect(state.selectedArtboardId).toBe(copy.id);
        expect(state.selectedIds.size).toBe(0);
        expect(document.getElementById("selectionInfo")?.textContent).toBe(
            "画板区域 · Moodboard 02 副本 · 2 个对象",
        );
        undo(state);
        expect(state.artboards).toHaveLength(2);
        expect(state.nodes).toHaveLength(3);
    });

    it("an artboard without a name duplicates as Moodboard 副本", () => {
        const state = board();
        state.artboards = [artboard({ id: "artboard_1", name: "" })];
        state.selectedArtboardId = "artboard_1";
        copySelection(state);
        pasteClipboard(state);
        expect(state.artboards[1]?.name).toBe("Moodboard 副本");
    });
});
