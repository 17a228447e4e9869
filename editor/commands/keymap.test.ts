// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createEditorState, editor } from "../board/state";
import type { EditorState } from "../board/types";
import { artboard, node } from "../input/test_support";
import { loadPageMarkup } from "../page/test_support";
import { onKeyDown, onKeyUp } from "./keymap";

function board(): EditorState {
    Object.assign(editor, createEditorState(), { view: "canvas" });
    editor.nodes = [node({ id: "shape_1", x: 0 }), node({ id: "shape_2", x: 500 })];
    return editor;
}

function press(init: KeyboardEventInit, target: EventTarget = document.body, type = "keydown") {
    const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
    Object.defineProperty(event, "target", { value: target });
    const handled = type === "keydown" ? onKeyDown(event) : (onKeyUp(event), false);
    return { handled, prevented: event.defaultPrevented };
}

/** Moves the first node as one undoable change, the way a drag would. */
async function moveFirstNode(x: number): Promise<void> {
    const { applyChange } = await import("./change");
    applyChange(() => {
        editor.nodes[0]!.x = x;
        return true;
    });
}

beforeEach(() => {
    vi.useFakeTimers();
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
});

describe("keys on the board", () => {
    it.each([
        { name: "Ctrl+Z", init: { key: "z", ctrlKey: true }, x: 0 },
        { name: "Ctrl+Shift+Z", init: { key: "Z", ctrlKey: true, shiftKey: true }, x: 0 },
        { name: "Cmd+Z", init: { key: "z", metaKey: true }, x: 0 },
        { name: "Z alone", init: { key: "z" }, x: 40 },
    ])("$name undoes: node at $x", async ({ init, x }) => {
        board();
        await moveFirstNode(40);
        press(init);
        expect(editor.nodes[0]!.x).toBe(x);
    });

    it("Ctrl+Y redoes what Ctrl+Z undid", async () => {
        board();
        await moveFirstNode(40);
        press({ key: "z", ctrlKey: true });
        expect(press({ key: "y", ctrlKey: true })).toEqual({ handled: true, prevented: true });
        expect(editor.nodes[0]!.x).toBe(40);
    });

    it.each(["Delete", "Backspace"])("%s deletes the selection with the default prevented", (key) => {
        board();
        editor.selectedIds = new Set(["shape_2"]);
        expect(press({ key })).toEqual({ handled: true, prevented: true });
        expect(editor.nodes.map((each) => each.id)).toEqual(["shape_1"]);
    });

    it("Ctrl+C then Ctrl+V pastes and chooses the select tool, leaving the system paste to happen", () => {
        board();
        editor.tool = "text";
        editor.selectedIds = new Set(["shape_1", "shape_2"]);
        expect(press({ key: "c", ctrlKey: true }).prevented).toBe(false);
        // The browser's paste must still run: its paste event brings the system clipboard's pictures.
        expect(press({ key: "v", ctrlKey: true })).toEqual({ handled: true, prevented: false });
        expect(editor.nodes).toHaveLength(4);
        expect(editor.tool).toBe("select");
    });

    it("Ctrl+V in the desktop window pastes the board's copy and has the shell read the clipboard, with no second paste event", async () => {
        const { installFakeShell, removeFakeShell } = await import("../page/test_support");
        const shell = installFakeShell({
            read_system_clipboard: () => ({ paths: [], pictures: [], remote: 0 }),
        });
        try {
            board();
            editor.selectedIds = new Set(["shape_1"]);
            press({ key: "c", ctrlKey: true });
            expect(press({ key: "v", ctrlKey: true })).toEqual({ handled: true, prevented: true });
            expect(editor.nodes).toHaveLength(3);
            expect(shell.named("read_system_clipboard")).toHaveLength(1);
        } finally {
            removeFakeShell();
        }
    });

    it("Ctrl+A selects every node with the page's own selection prevented; A alone still adds an artboard", () => {
        board();
        editor.nodes[1]!.locked = true;
        for (const init of [
            { key: "a", ctrlKey: true },
            { key: "A", metaKey: true, shiftKey: true },
        ]) {
            editor.selectedIds = new Set();
            expect(press(init)).toEqual({ handled: true, prevented: true });
            expect([...editor.selectedIds]).toEqual(["shape_1", "shape_2"]);
            expect(editor.artboards).toHaveLength(0);
            expect(document.getElementById("selectionInfo")?.textContent).toBe("2 个对象 · shape, shape");
        }
        press({ key: "a" });
        expect(editor.artboards).toHaveLength(1);

        // A board of artboards alone: the first unlocked one in the list is selected.
        Object.assign(editor, createEditorState(), { view: "canvas" });
        editor.artboards = [
            artboard({ id: "artboard_1", order: 0, locked: true }),
            artboard({ id: "artboard_2", order: 1, x: 2000 }),
            artboard({ id: "artboard_3", order: 2, x: 4000 }),
        ];
        press({ key: "a", ctrlKey: true });
        expect(editor.selectedArtboardId).toBe("artboard_2");
        expect(editor.artboards).toHaveLength(3);
    });

    it("Ctrl+C then Ctrl+V on a selected artboard duplicates it", () => {
        board();
        editor.artboards = [artboard({ id: "artboard_1", name: "Moodboard 02" })];
        editor.nodes[0]!.parentArtboardId = "artboard_1";
        editor.selectedArtboardId = "artboard_1";
        press({ key: "c", metaKey: true });
        press({ key: "v", metaKey: true });
        expect(editor.artboards.map((each) => each.name)).toEqual(["Moodboard 02", "Moodboard 02 副本"]);
        expect(editor.nodes).toHaveLength(3);
    });

    it("T chooses the text tool on the board, in either case and with modifiers; at home it does nothing", () => {
        for (const init of [{ key: "t" }, { key: "T", shiftKey: true }, { key: "t", ctrlKey: true }]) {
            board();
            press(init);
            expect(editor.tool).toBe("text");
        }
        board();
        editor.view = "home";
        expect(press({ key: "t" }).handled).toBe(false);
        expect(editor.tool).toBe("select");
    });

    it("Shift+1 fits everything into the window", () => {
        board();
        editor.viewport = { x: 9000, y: 9000, zoom: 3 };
        press({ key: "!", code: "Digit1", shiftKey: true });
        expect(editor.viewport.zoom).toBeLessThan(3);
        expect(editor.viewport.x).toBeLessThan(0);
    });

    it("Space by its key code holds the pan mode until it is released", () => {
        board();
        expect(press({ key: " ", code: "Space" })).toEqual({ handled: true, prevented: true });
        expect(editor.spaceDown).toBe(true);
        press({ key: " ", code: "Space" }, document.body, "keyup");
        expect(editor.spaceDown).toBe(false);
    });
});

describe("keys while typing", () => {
    function fields(): HTMLElement[] {
        const rename = document.createElement("input");
        rename.className = "inline-rename";
        const checkbox = document.createElement("input");
        checkbox.type = "checkbox";
        const editable = document.createElement("div");
        editable.setAttribute("contenteditable", "true");
        return [
            rename,
            checkbox,
            document.createElement("textarea"),
            document.createElement("select"),
            editable,
        ];
    }

    it.each([
        { name: "T", init: { key: "t" } },
        { name: "Delete", init: { key: "Delete" } },
        { name: "Backspace", init: { key: "Backspace" } },
        { name: "Ctrl+Z", init: { key: "z", ctrlKey: true } },
        { name: "Ctrl+V", init: { key: "v", ctrlKey: true } },
        { name: "Space", init: { key: " ", code: "Space" } },
    ])("$name does what the field does, not what the board does", async ({ init }) => {
        board();
        await moveFirstNode(40);
        editor.selectedIds = new Set(["shape_1"]);
        editor.internalClipboard = { kind: "nodes", nodes: [node({ id: "shape_9" })] };
        for (const field of fields()) {
            expect(press(init, field)).toEqual({ handled: false, prevented: false });
        }
        expect(editor.tool).toBe("select");
        expect(editor.spaceDown).toBe(false);
        expect(editor.nodes.map(({ id, x }) => [id, x])).toEqual([
            ["shape_1", 40],
            ["shape_2", 500],
        ]);
    });
});
