// The text editor laid over the canvas: a text box is typed into through the multi-line field
// `textEditor`, placed and styled like the box at the current zoom, while the canvas leaves that box's
// text unpainted. Typing only grows the box; the edit is committed when the field loses the focus or on
// Ctrl/Cmd+Enter, and cancelled with Escape. Leaving the board, renaming it or closing the window
// commits first, so that what was typed is part of what gets saved.
//
// Chinese is typed through an input method: while a composition is under way the field holds
// unconfirmed text (pinyin), which is neither stored, measured nor reported; the composition's end
// counts as the typing. The keys that end a composition (Enter, Escape) belong to the input method.
import { historySnapshot } from "../board/history";
import { createTextNode } from "../board/factory";
import { nextZIndex } from "../board/order";
import { assignParentArtboard } from "../board/parents";
import { TEXT_PADDING, TEXT_PLACEHOLDER } from "../board/presets";
import { editor, findNode } from "../board/state";
import type { BoardNode, EditorState, Point } from "../board/types";
import { applyChange, recordChangeSince, recordGesture } from "../commands/change";
import { selectNode } from "../input/selection";
import { setTool } from "../input/tools";
import { refreshPanels } from "../panels/refresh";
import { requestRedraw } from "../render/redraw";
import { worldToScreen } from "../render/viewport";

/** Least size of the field on the screen, and of a box that takes its size from the field. */
const MIN_EDITOR_WIDTH_PX = 80;
const MIN_EDITOR_HEIGHT_PX = 36;
const MIN_BOX_WIDTH = 80;
const MIN_BOX_HEIGHT = 48;
const MIN_EDITOR_FONT_PX = 10;
const DEFAULT_EDITOR_FONT_SIZE = 24;

/**
 * Set while the editor itself gives the field its size, and cleared at the next display frame, which
 * comes before the size changes are delivered: so the sizes given here reach the box too, rounded.
 */
let syncing = false;
let syncFramePending = false;

/** The input method's state: a composition under way, and the field's text when it began. */
let composing = false;
let textBeforeComposition = "";

export function textEditorField(): HTMLTextAreaElement | null {
    const field = document.getElementById("textEditor");
    return field instanceof HTMLTextAreaElement ? field : null;
}

function editedNode(state: EditorState): BoardNode | undefined {
    return state.editingTextId === null ? undefined : findNode(state.editingTextId, state);
}

/** The field's text without a composition that is still under way. */
function confirmedText(field: HTMLTextAreaElement): string {
    return composing ? textBeforeComposition : field.value;
}

/**
 * Makes a text box 420 × 80 at board point `w` in the current text style, selects it and opens it in
 * the editor; one undo entry. The tool goes back to "select".
 */
export function createTextAt(w: Point, state: EditorState = editor): BoardNode {
    let made: BoardNode | undefined;
    applyChange(() => {
        const node = createTextNode(w, state.textStyle, nextZIndex(state.nodes));
        assignParentArtboard(node, state.artboards);
        state.nodes.push(node);
        made = node;
        selectNode(node.id, state);
        setTool("select", state);
        startTextEdit(node.id, state);
        return true;
    }, state);
    return made!;
}

/** Opens the text box `id` in the editor with all its text selected; another open text is committed. */
export function startTextEdit(id: string, state: EditorState = editor): void {
    const node = findNode(id, state);
    const field = textEditorField();
    if (node?.type !== "text" || !field) {
        return;
    }
    if (state.editingTextId === id && !field.hidden) {
        field.focus({ preventScroll: true });
        return;
    }
    if (state.editingTextId !== null) {
        endTextEdit(true, state);
    }
    composing = false;
    state.editingTextId = id;
    const text = typeof node.text === "string" ? node.text : "";
    state.textEditBefore = { snapshot: historySnapshot(state), text, height: node.height };
    field.hidden = false;
    field.value = text;
    field.placeholder = TEXT_PLACEHOLDER;
    syncTextEditor(state);
    field.focus({ preventScroll: true });
    field.select();
    requestRedraw();
}

/**
 * Places and styles the field over the open text box at the current view; closes the editor when
 * the box is gone (undone or deleted). The field is never turned, also for a turned box.
 */
export function syncTextEditor(state: EditorState = editor): void {
    const field = textEditorField();
    if (state.editingTextId === null || !field || field.hidden) {
        return;
    }
    const node = editedNode(state);
    if (!node) {
        state.editingTextId = null;
        state.textEditBefore = null;
        composing = false;
        field.hidden = true;
        field.value = "";
        return;
    }
    markSyncing();
    const z = state.viewport.zoom;
    const at = worldToScreen({ x: node.x, y: node.y }, state.viewport);
    const style = field.style;
    style.left = `${at.x}px`;
    style.top = `${at.y}px`;
    style.width = `${Math.max(MIN_EDITOR_WIDTH_PX, node.width * z)}px`;
    style.height = `${Math.max(MIN_EDITOR_HEIGHT_PX, node.height * z)}px`;
    style.padding = `${finiteOr(node.padding, TEXT_PADDING) * z}px`;
    style.fontFamily = node.fontFamily || state.textStyle.fontFamily;
    style.fontSize = `${Math.max(MIN_EDITOR_FONT_PX, finiteOr(node.fontSize, DEFAULT_EDITOR_FONT_SIZE) * z)}px`;
    style.fontWeight = String(finiteOr(node.fontWeight, 400));
    style.fontStyle = node.fontStyle || "normal";
    style.color = node.color || state.textStyle.color;
    style.textAlign = node.align || "left";
    style.textDecoration = node.underline === true ? "underline" : "none";
}

function finiteOr(value: unknown, fallback: number): number {
    return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function markSyncing(): void {
    syncing = true;
    if (syncFramePending || typeof requestAnimationFrame === "undefined") {
        return;
    }
    syncFramePending = true;
    requestAnimationFrame(() => {
        syncFramePending = false;
        syncing = false;
    });
}

/** The field's text becomes the box's; the box grows to hold it and never shrinks. No undo entry. */
export function applyTyping(state: EditorState = editor): void {
    const field = textEditorField();
    const node = editedNode(state);
    if (!field || !node || composing) {
        return;
    }
    applyChange(() => {
        node.text = field.value;
        const needed = Math.max(MIN_BOX_HEIGHT, field.scrollHeight / state.viewport.zoom);
        node.height = Math.max(node.height, Math.ceil(needed));
        syncTextEditor(state);
        return "changed-without-entry";
    }, state);
}

/**
 * The field changed size (`width` × `height` pixels, border and padding included): unless the editor
 * gave it that size in this frame, the box takes it, in whole units and not below 80 × 48.
 */
export function applyEditorSize(width: number, height: number, state: EditorState = editor): void {
    const field = textEditorField();
    const node = editedNode(state);
    if (syncing || !field || field.hidden || !node || width <= 0 || height <= 0) {
        return;
    }
    const z = state.viewport.zoom;
    const boxWidth = Math.max(MIN_BOX_WIDTH, Math.round(width / z));
    const boxHeight = Math.max(MIN_BOX_HEIGHT, Math.round(height / z));
    if (boxWidth === node.width && boxHeight === node.height) {
        return;
    }
    applyChange(() => {
        node.width = boxWidth;
        node.height = boxHeight;
        return "changed-without-entry";
    }, state);
}

/**
 * Closes the editor. Committing stores the field's text: an empty or blank text removes the box
 * (with an undo entry only when it had text before), any other text takes the entry of the edit's
 * start when the text or the height changed. Cancelling puts the text and height back and reports
 * nothing.
 */
export function endTextEdit(commit: boolean, state: EditorState = editor): void {
    if (state.editingTextId === null) {
        return;
    }
    const field = textEditorField();
    const node = editedNode(state);
    const before = state.textEditBefore;
    const value = field ? confirmedText(field) : typeof node?.text === "string" ? node.text : "";
    state.editingTextId = null;
    state.textEditBefore = null;
    composing = false;
    if (field) {
        // Blurred while the edit is already closed, so that its blur handler does not commit again.
        field.blur();
        field.hidden = true;
        field.value = "";
    }
    if (!node || !before) {
        refreshPanels(state);
        requestRedraw();
        return;
    }
    if (!commit) {
        node.text = before.text;
        node.height = before.height;
        refreshPanels(state);
        requestRedraw();
        return;
    }
    node.text = value;
    if (value.trim() === "") {
        state.nodes = state.nodes.filter((candidate) => candidate !== node);
        state.selectedIds.delete(node.id);
        if (before.text.trim() !== "") {
            recordChangeSince(before.snapshot, state);
        } else {
            recordGesture(null, state);
        }
        return;
    }
    if (value !== before.text || node.height !== before.height) {
        recordChangeSince(before.snapshot, state);
    } else {
        recordGesture(null, state);
    }
}

/** Ends the text edit under way, if any, keeping what was typed. */
export function commitTextEdit(state: EditorState = editor): void {
    endTextEdit(true, state);
}

/** True for a key press that the input method takes (it confirms or cancels a composition). */
function isInputMethodKey(event: KeyboardEvent): boolean {
    return composing || event.isComposing || event.keyCode === 229;
}

/** Connects the field's typing, composition, keys, focus and size to the open text box. */
export function installTextEditor(state: EditorState = editor): void {
    const field = textEditorField();
    if (!field) {
        return;
    }
    // The Enter that confirms a composition must not also break the line.
    let enterEndsComposition = false;
    field.addEventListener("compositionstart", () => {
        composing = true;
        textBeforeComposition = field.value;
    });
    field.addEventListener("compositionend", () => {
        composing = false;
        applyTyping(state);
    });
    field.addEventListener("input", (event) => {
        if (!(event instanceof InputEvent && event.isComposing)) {
            applyTyping(state);
        }
    });
    field.addEventListener("beforeinput", (event) => {
        const lineBreak = event.inputType === "insertLineBreak" || event.inputType === "insertParagraph";
        if (lineBreak && (composing || enterEndsComposition)) {
            event.preventDefault();
        }
    });
    field.addEventListener("keydown", (event) => {
        if (isInputMethodKey(event)) {
            enterEndsComposition = event.key === "Enter" || event.code === "Enter";
            return;
        }
        enterEndsComposition = false;
        if (event.key === "Escape") {
            event.preventDefault();
            endTextEdit(false, state);
        } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            endTextEdit(true, state);
        }
    });
    field.addEventListener("keyup", () => {
        enterEndsComposition = false;
    });
    field.addEventListener("blur", () => {
        endTextEdit(true, state);
    });
    if (typeof ResizeObserver !== "undefined") {
        new ResizeObserver((entries) => {
            const box = entries[entries.length - 1]?.borderBoxSize?.[0];
            if (box) {
                applyEditorSize(box.inlineSize, box.blockSize, state);
            } else {
                applyEditorSize(field.offsetWidth, field.offsetHeight, state);
            }
        }).observe(field, { box: "border-box" });
    }
}
