// @vitest-environment happy-dom
// The artboard operations through the real change protocol, with the page's own markup, so that the
// undo entries, the records and the panel they refresh are checked together.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import pageMarkup from "../index.html?raw";
import { createEditorState, editor } from "../board/state";
import type { Artboard, BoardNode } from "../board/types";
import { artboard, node } from "../input/test_support";
import {
    addArtboard,
    arrangeArtboards,
    moveArtboardCard,
    setAllArtboardsLocked,
    setArtboardBackground,
    setArtboardName,
    toggleArtboardLock,
} from "./operations";
import { resizeArtboardToPreset } from "../panels/artboard_preset_menu";
import { onKeyDown } from "../commands/keymap";

function board(artboards: Artboard[], nodes: BoardNode[] = []): void {
    Object.assign(editor, createEditorState(), { view: "canvas", artboards, nodes });
}

function byId(id: string): Artboard {
    return editor.artboards.find((candidate) => candidate.id === id)!;
}

beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = new DOMParser().parseFromString(pageMarkup, "text/html").body.innerHTML;
    Object.defineProperty(window, "innerWidth", { value: 1280, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: 820, configurable: true });
});

afterEach(() => {
    vi.useRealTimers();
});

describe("adding an artboard", () => {
    it("places a third 9:16 artboard right of the last in display order, names it and selects it", () => {
        board([
            artboard({ id: "a", order: 1, x: 0, y: 40 }),
            artboard({ id: "b", order: 0, x: 5000, y: 900, name: "x" }),
        ]);
        editor.artboardPreset = "9:16";
        editor.selectedIds = new Set(["n"]);
        const added = addArtboard();
        expect(added).toMatchObject({
            name: "Moodboard 03",
            order: 2,
            x: 1320,
            y: 40,
            width: 675,
            height: 1200,
            preset: "9:16",
            background: "#fffdf8",
            backgroundPreset: "blank",
            locked: false,
        });
        expect(added.id).toMatch(/^artboard_/);
        expect(editor.selectedArtboardId).toBe(added.id);
        expect(editor.selectedIds.size).toBe(0);
        expect(editor.history).toHaveLength(1);
        expect(editor.history[0]!.artboards).toHaveLength(2);
    });

    it("centres the first one on the window's centre, takes in the nodes under it, and keeps the view", () => {
        const view = { x: -100, y: 50, zoom: 0.5 };
        board([], [node({ id: "n", x: 1100, y: 800 })]);
        editor.viewport = { ...view };
        const added = addArtboard();
        // The window's centre (640, 410) is the board point (1180, 870).
        expect(added).toMatchObject({ name: "Moodboard 01", order: 0, x: 580, y: 532.5 });
        expect(editor.nodes[0]!.parentArtboardId).toBe(added.id);
        expect(editor.viewport).toEqual(view);
    });
});

describe("resizing to a preset", () => {
    it("keeps the top-left corner and the members where they are, as one undo step", () => {
        board(
            [artboard({ id: "a", x: 10, y: 20 })],
            [node({ id: "n", x: 1100, y: 600, parentArtboardId: "a" })],
        );
        resizeArtboardToPreset("a", "4:3");
        expect(byId("a")).toMatchObject({ x: 10, y: 20, width: 1000, height: 750, preset: "4:3" });
        expect(editor.nodes[0]).toMatchObject({ x: 1100, y: 600, parentArtboardId: "a" });
        expect(editor.history).toHaveLength(1);
        resizeArtboardToPreset("a", "2:1");
        resizeArtboardToPreset("gone", "16:9");
        expect(editor.history).toHaveLength(1);
    });
});

describe("locking", () => {
    it("clears the selection when the selected artboard is locked, and unlocks again", () => {
        board([artboard({ id: "a" }), artboard({ id: "b", order: 1 })]);
        editor.selectedArtboardId = "a";
        toggleArtboardLock("a");
        expect(byId("a").locked).toBe(true);
        expect(editor.selectedArtboardId).toBeNull();
        toggleArtboardLock("a");
        expect(byId("a").locked).toBe(false);
        toggleArtboardLock("gone");
        expect(editor.history).toHaveLength(2);
    });

    it("keeps another artboard selected when one not selected is locked", () => {
        board([artboard({ id: "a" }), artboard({ id: "b", order: 1 })]);
        editor.selectedArtboardId = "b";
        toggleArtboardLock("a");
        expect(editor.selectedArtboardId).toBe("b");
    });

    it("locks and unlocks all in one step, and does nothing when all already are so", () => {
        board([artboard({ id: "a", locked: true }), artboard({ id: "b", order: 1 })]);
        editor.selectedArtboardId = "b";
        setAllArtboardsLocked(true);
        expect(editor.artboards.map((frame) => frame.locked)).toEqual([true, true]);
        expect(editor.selectedArtboardId).toBeNull();
        setAllArtboardsLocked(true);
        expect(editor.history).toHaveLength(1);
        setAllArtboardsLocked(false);
        expect(editor.artboards.map((frame) => frame.locked)).toEqual([false, false]);
        expect(editor.history).toHaveLength(2);
        board([]);
        setAllArtboardsLocked(true);
        expect(editor.history).toHaveLength(0);
    });

    it("closes the artboard's preset menu", () => {
        board([artboard({ id: "a" })]);
        const menu = document.getElementById("artboardPresetMenu")!;
        menu.classList.add("is-open");
        menu.dataset.artboardId = "a";
        toggleArtboardLock("a");
        expect(menu.classList.contains("is-open")).toBe(false);
        expect(menu.dataset.artboardId).toBe("");
    });
});

describe("reordering", () => {
    it("renumbers every artboard by its new place and leaves positions alone", () => {
        board([
            artboard({ id: "A", order: 0, x: 0 }),
            artboard({ id: "B", order: 1, x: 10 }),
            artboard({ id: "C", order: 2, x: 20 }),
            artboard({ id: "D", order: 3, x: 30 }),
        ]);
        moveArtboardCard("A", "C");
        expect(editor.artboards.map((frame) => [frame.id, frame.order, frame.x])).toEqual([
            ["A", 2, 0],
            ["B", 0, 10],
            ["C", 1, 20],
            ["D", 3, 30],
        ]);
        moveArtboardCard("C", "C");
        moveArtboardCard("", "C");
        moveArtboardCard("A", "gone");
        expect(editor.history).toHaveLength(1);
    });

    it("reads the display order, not the stored order, and mends gaps and ties in `order`", () => {
        board([
            artboard({ id: "late", order: 7, x: 0 }),
            artboard({ id: "tie2", order: 3, x: 50 }),
            artboard({ id: "tie1", order: 3, x: 10 }),
        ]);
        moveArtboardCard("late", "tie1");
        expect(Object.fromEntries(editor.artboards.map((frame) => [frame.id, frame.order]))).toEqual({
            late: 0,
            tie1: 1,
            tie2: 2,
        });
    });
});

describe("renaming and backgrounds", () => {
    it("takes an entry only for a new name", () => {
        board([artboard({ id: "a", name: "Moodboard 01" })]);
        setArtboardName("a", "Moodboard 01");
        expect(editor.history).toHaveLength(0);
        setArtboardName("a", "封面");
        expect(byId("a").name).toBe("封面");
        expect(editor.history).toHaveLength(1);
    });

    it.each([
        { key: "technicalDark", preset: "technicalDark", background: "#141614" },
        { key: "technicalLight", preset: "technicalLight", background: "#FDFBF3" },
        { key: "plaid", preset: "blank", background: "#fffdf8" },
    ])("$key sets $preset with $background", ({ key, preset, background }) => {
        board([artboard({ id: "a", backgroundPreset: "technicalLight", background: "#FDFBF3" })]);
        setArtboardBackground("a", key);
        const expectedEntries = preset === "technicalLight" ? 0 : 1;
        expect(byId("a")).toMatchObject({ backgroundPreset: preset, background });
        expect(editor.history).toHaveLength(expectedEntries);
    });

    it("does nothing when choosing the same background again", () => {
        board([artboard({ id: "a" })]);
        setArtboardBackground("a", "technicalDark");
        setArtboardBackground("a", "technicalDark");
        expect(editor.history).toHaveLength(1);
    });
});

describe("arranging", () => {
    it("moves each artboard to its cell with its members, numbering them in display order", () => {
        board(
            [
                artboard({ id: "a", order: 0, x: 500, y: 500 }),
                artboard({ id: "b", order: 1, x: 0, y: 3000, width: 675, height: 1200 }),
                artboard({ id: "c", order: 4, x: -300, y: 0 }),
            ],
            [
                // Its stored parent is stale: arranging goes by the frame it is inside now.
                node({ id: "in-b", x: 100, y: 3100, parentArtboardId: null }),
                node({ id: "loose", x: 9000, y: 9000 }),
            ],
        );
        arrangeArtboards(2);
        expect(editor.artboards.map((frame) => [frame.id, frame.order, frame.x, frame.y])).toEqual([
            ["a", 0, -300, 0],
            ["b", 1, 1020, 0],
            ["c", 2, -300, 1310],
        ]);
        expect(editor.nodes.map((item) => [item.id, item.x, item.y])).toEqual([
            ["in-b", 1120, 100],
            ["loose", 9000, 9000],
        ]);
        expect(editor.history).toHaveLength(1);
        // The undo entry holds the parents as they were settled before the move.
        expect(editor.history[0]!.nodes[0]!.parentArtboardId).toBe("b");
    });

    it("does nothing without artboards", () => {
        board([], [node({ id: "n" })]);
        arrangeArtboards(3);
        expect(editor.history).toHaveLength(0);
    });
});

describe("the A key", () => {
    it.each([
        { key: "a", modifiers: {} },
        { key: "A", modifiers: { shiftKey: true } },
    ])("$key with $modifiers adds an artboard", ({ key, modifiers }) => {
        board([]);
        onKeyDown(new KeyboardEvent("keydown", { key, ...modifiers, cancelable: true }));
        expect(editor.artboards.map((frame) => frame.name)).toEqual(["Moodboard 01"]);
    });

    it("adds nothing with Ctrl, which selects all, while typing in a field or in the home view", () => {
        board([]);
        onKeyDown(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, cancelable: true }));
        const field = document.createElement("input");
        document.body.append(field);
        const typed = new KeyboardEvent("keydown", { key: "a", bubbles: true });
        field.dispatchEvent(typed);
        onKeyDown(typed);
        editor.view = "home";
        onKeyDown(new KeyboardEvent("keydown", { key: "a" }));
        expect(editor.artboards).toHaveLength(0);
    });
});

describe("the B key", () => {
    it("opens and closes the artboards list its button's tooltip names, but not while typing", () => {
        board([]);
        const panel = () => document.getElementById("sidePanel")!.classList.contains("is-open");
        onKeyDown(new KeyboardEvent("keydown", { key: "b" }));
        expect(panel()).toBe(true);
        onKeyDown(new KeyboardEvent("keydown", { key: "B", shiftKey: true }));
        expect(panel()).toBe(false);
        const field = document.createElement("input");
        document.body.append(field);
        const typed = new KeyboardEvent("keydown", { key: "b", bubbles: true });
        field.dispatchEvent(typed);
        onKeyDown(typed);
        expect(panel()).toBe(false);
        expect(document.getElementById("sidePanelToggle")?.getAttribute("title") ?? "").toContain("(B)");
    });
});
