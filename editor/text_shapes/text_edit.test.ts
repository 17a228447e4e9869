// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

import type * as Saving from "../lifecycle/saving";

import { createEditorState, editor } from "../board/state";
import type { EditorState } from "../board/types";
import { setTool } from "../input/tools";
import { markChanged } from "../lifecycle/saving";
import { loadPageMarkup } from "../page/test_support";
import {
    applyEditorSize,
    applyTyping,
    createTextAt,
    endTextEdit,
    installTextEditor,
    startTextEdit,
    syncTextEditor,
    textEditorField,
} from "./text_edit";

vi.mock("../lifecycle/saving", async (original) => ({
    ...(await original<typeof Saving>()),
    markChanged: vi.fn(),
}));

let state: EditorState;

beforeEach(() => {
    loadPageMarkup();
    // The change protocol refreshes the page's own editor record: the tests work on it.
    state = Object.assign(editor, createEditorState());
    state.view = "canvas";
    state.viewport = { x: 0, y: 0, zoom: 1 };
    installTextEditor(state);
    vi.mocked(markChanged).mockClear();
});

function field(): HTMLTextAreaElement {
    return textEditorField()!;
}

/** Types `text` as the field's whole value, as an input event delivers it. */
function type(text: string, scrollHeight = 0): void {
    Object.defineProperty(field(), "scrollHeight", { configurable: true, value: scrollHeight });
    field().value = text;
    field().dispatchEvent(new InputEvent("input", { inputType: "insertText" }));
}

/** A text box on the board, opened in the editor. */
function openBox(fields: { text: string; width?: number; height?: number }) {
    state.nodes.push({
        id: "text_1",
        type: "text",
        x: 100,
        y: 50,
        width: fields.width ?? 420,
        height: fields.height ?? 80,
        text: fields.text,
        fontSize: 32,
        parentArtboardId: null,
    });
    state.selectedIds = new Set(["text_1"]);
    startTextEdit("text_1", state);
    return state.nodes[0]!;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

describe("a new text box", () => {
    it("opens in the editor with one undo entry, in the text style, and goes back to the select tool", () => {
        state.tool = "text";
        state.textStyle = { fontFamily: "serif", fontSize: 48, color: "#F09090" };
        const node = createTextAt({ x: 10, y: 20 }, state);
        expect(node).toMatchObject({
            x: 10,
            y: 20,
            width: 420,
            height: 80,
            text: "",
            fontSize: 48,
            color: "#F09090",
        });
        expect([state.editingTextId, state.tool, [...state.selectedIds]]).toEqual([
            node.id,
            "select",
            [node.id],
        ]);
        expect(state.history).toHaveLength(1);
        expect(field().hidden).toBe(false);
        expect(field().placeholder).toBe("输入文字");
        expect(document.activeElement).toBe(field());
    });

    it.each([
        { how: "committed empty", commit: true, value: "", kept: false },
        { how: "committed with spaces only", commit: true, value: "  \n ", kept: false },
        { how: "cancelled", commit: false, value: "abc", kept: true },
    ])("$how: kept $kept, with no undo entry beyond its making", ({ commit, value, kept }) => {
        const node = createTextAt({ x: 0, y: 0 }, state);
        field().value = value;
        endTextEdit(commit, state);
        expect(state.nodes.includes(node)).toBe(kept);
        expect(state.selectedIds.has(node.id)).toBe(kept);
        expect(state.history).toHaveLength(1);
        expect(field().hidden).toBe(true);
        expect(state.editingTextId).toBeNull();
        if (kept) {
            // The box waits empty, showing the placeholder on the canvas.
            expect(node.text).toBe("");
        }
    });

    it("Escape cancels and Ctrl+Enter commits, both without their default action; Enter alone does neither", () => {
        createTextAt({ x: 0, y: 0 }, state);
        type("第一行");
        const enter = new KeyboardEvent("keydown", { key: "Enter", cancelable: true });
        field().dispatchEvent(enter);
        expect([enter.defaultPrevented, state.editingTextId !== null]).toEqual([false, true]);
        const commit = new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, cancelable: true });
        field().dispatchEvent(commit);
        expect([commit.defaultPrevented, state.editingTextId, state.nodes[0]?.text]).toEqual([
            true,
            null,
            "第一行",
        ]);

        startTextEdit(state.nodes[0]!.id, state);
        type("改掉");
        const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
        field().dispatchEvent(escape);
        expect([escape.defaultPrevented, state.editingTextId, state.nodes[0]?.text]).toEqual([
            true,
            null,
            "第一行",
        ]);
    });
});

describe("editing a text", () => {
    it.each([
        { typed: "abc", entries: 1 },
        { typed: "ab", entries: 0 },
    ])("committing $typed over ab adds $entries undo entries", ({ typed, entries }) => {
        openBox({ text: "ab" });
        type(typed);
        field().dispatchEvent(new FocusEvent("blur"));
        expect(state.editingTextId).toBeNull();
        expect(state.nodes[0]?.text).toBe(typed);
        expect(state.history).toHaveLength(entries);
        if (entries) {
            expect(state.history[0]?.nodes[0]?.text).toBe("ab");
        }
        // Reported either way, so that the commit is saved.
        expect(markChanged).toHaveBeenCalled();
    });

    it("emptying a text that had content removes the box with an undo entry that brings it back", () => {
        openBox({ text: "旧的" });
        type(" ");
        endTextEdit(true, state);
        expect(state.nodes).toHaveLength(0);
        expect(state.history[0]?.nodes[0]?.text).toBe("旧的");
    });

    it("typing grows the box and never shrinks it; cancelling restores text and height", () => {
        const node = openBox({ text: "ab", height: 100 });
        type("一\n二\n三", 180);
        expect([node.text, node.height]).toEqual(["一\n二\n三", 180]);
        expect(field().style.height).toBe("180px");
        type("一", 60);
        expect(node.height).toBe(180);
        // No undo entry per keystroke, but each one is reported.
        expect(state.history).toHaveLength(0);
        expect(markChanged).toHaveBeenCalledTimes(2);
        endTextEdit(false, state);
        expect([node.text, node.height]).toEqual(["ab", 100]);
    });

    it("measures the grown height in board units at the zoom, rounded up", () => {
        state.viewport.zoom = 0.5;
        const node = openBox({ text: "", height: 80 });
        type("a\nb\nc", 101);
        expect(node.height).toBe(202);
    });

    it("a height change alone is an undo step; a width change alone is not", () => {
        const node = openBox({ text: "ab" });
        node.width = 600;
        endTextEdit(true, state);
        expect(state.history).toHaveLength(0);
        startTextEdit(node.id, state);
        node.height = 120;
        endTextEdit(true, state);
        expect(state.history).toHaveLength(1);
    });

    it("at zoom 0.68 a box 100 units wide opens 80 pixels wide and so becomes 118 units wide", async () => {
        state.viewport.zoom = 0.68;
        const node = openBox({ text: "ab", width: 100, height: 50 });
        expect([field().style.width, field().style.height]).toEqual(["80px", "36px"]);
        // The size the editor gave the field in this frame does not reach the box yet.
        applyEditorSize(80, 36, state);
        expect(node.width).toBe(100);
        await nextFrame();
        applyEditorSize(80, 36, state);
        expect([node.width, node.height]).toEqual([118, 53]);
    });

    it("places the field over the box at the view, styled like it, never turned", () => {
        state.viewport = { x: 50, y: 0, zoom: 2 };
        const node = openBox({ text: "ab" });
        Object.assign(node, {
            rotation: 1,
            fontWeight: 700,
            fontStyle: "italic",
            align: "center",
            color: "#F09090",
        });
        syncTextEditor(state);
        const style = field().style;
        expect([style.left, style.top, style.width, style.height, style.padding, style.fontSize]).toEqual([
            "100px",
            "100px",
            "840px",
            "160px",
            "28px",
            "64px",
        ]);
        expect([style.fontWeight, style.fontStyle, style.textAlign, style.transform]).toEqual([
            "700",
            "italic",
            "center",
            "",
        ]);
    });

    it("a box that goes away while open closes the editor at the next sync", () => {
        openBox({ text: "ab" });
        state.nodes = [];
        syncTextEditor(state);
        expect([state.editingTextId, field().hidden]).toEqual([null, true]);
    });

    it("choosing another tool commits the edit; opening another box commits the first", () => {
        openBox({ text: "ab" });
        type("abc");
        setTool("shape", state);
        expect([state.editingTextId, state.nodes[0]?.text, state.history.length]).toEqual([null, "abc", 1]);

        startTextEdit("text_1", state);
        type("abcd");
        state.nodes.push({ ...state.nodes[0]!, id: "text_2", text: "x" });
        startTextEdit("text_2", state);
        expect([state.editingTextId, state.nodes[0]?.text, state.history.length]).toEqual([
            "text_2",
            "abcd",
            2,
        ]);
    });
});

describe("typing through an input method", () => {
    function compose(data: string): void {
        field().value = `ab${data}`;
        field().dispatchEvent(
            new InputEvent("input", { inputType: "insertCompositionText", isComposing: true }),
        );
    }

    it("stores, measures and reports nothing until the composition ends", () => {
        const node = openBox({ text: "ab" });
        field().dispatchEvent(new CompositionEvent("compositionstart"));
        compose("ni");
        compose("nihao");
        expect(node.text).toBe("ab");
        expect(markChanged).not.toHaveBeenCalled();
        field().value = "ab你好";
        field().dispatchEvent(new CompositionEvent("compositionend", { data: "你好" }));
        expect(node.text).toBe("ab你好");
        expect(markChanged).toHaveBeenCalledTimes(1);
    });

    it("a commit in the middle of a composition keeps the text from before it", () => {
        const node = openBox({ text: "ab" });
        field().dispatchEvent(new CompositionEvent("compositionstart"));
        compose("nih");
        applyTyping(state);
        endTextEdit(true, state);
        expect([node.text, state.history.length]).toEqual(["ab", 0]);
    });

    it("the Enter and Escape that end a composition neither break the line, commit nor cancel", () => {
        openBox({ text: "ab" });
        field().dispatchEvent(new CompositionEvent("compositionstart"));
        compose("nihao");
        const escape = new KeyboardEvent("keydown", { key: "Escape", isComposing: true, cancelable: true });
        field().dispatchEvent(escape);
        const enter = new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, isComposing: true });
        field().dispatchEvent(enter);
        expect(state.editingTextId).toBe("text_1");
        field().dispatchEvent(new CompositionEvent("compositionend", { data: "你好" }));
        // Some engines end the composition before the Enter's line break arrives.
        const lineBreak = new InputEvent("beforeinput", { inputType: "insertLineBreak", cancelable: true });
        field().dispatchEvent(lineBreak);
        expect(lineBreak.defaultPrevented).toBe(true);
        field().dispatchEvent(new KeyboardEvent("keyup", { key: "Enter" }));
        const later = new InputEvent("beforeinput", { inputType: "insertLineBreak", cancelable: true });
        field().dispatchEvent(later);
        expect(later.defaultPrevented).toBe(false);
    });
});
