// The canvas's pointer, wheel and double-click events: each press is decided by `pressAction`, each
// gesture runs through its own module's begin/move/end, and every release goes through the change
// protocol. This is the only module here that touches the DOM.
import { historySnapshot } from "../board/history";
import { editor } from "../board/state";
import type { BoardNode, EditorState, Point } from "../board/types";
import { applyChange, recordGesture } from "../commands/change";
import { scheduleViewSave } from "../lifecycle/saving";
import { hideFileActions, openFileCard, showFileActions } from "../media/file_actions";
import { closePalettes } from "../text_shapes/palette";
import { createTextAt, endTextEdit, startTextEdit } from "../text_shapes/text_edit";
import { closeArtboardPresetMenu, openArtboardPresetMenu } from "../panels/artboard_preset_menu";
import { refreshPanels } from "../panels/refresh";
import { requestRedraw } from "../render/redraw";
import { screenToWorld } from "../render/viewport";
import * as cornerRadius from "./corner_radius";
import * as createShape from "./create_shape";
import { cursorFor, hoverCursorFor } from "./cursor";
import { doubleClickAction } from "./double_click";
import { fileActionsAfterRelease, fileCardToOffer } from "./file_card_offer";
import type { ReleaseEffects } from "./gestures";
import * as groupResize from "./group_resize";
import { selectedNodes } from "./hit_test";
import * as marquee from "./marquee";
import * as moveGesture from "./move";
import * as moveArtboard from "./move_artboard";
import * as pan from "./pan";
import { pressAction } from "./press";
import * as resize from "./resize";
import * as rotate from "./rotate";
import { selectArtboard, selectNode, setSelection } from "./selection";
import { addVoiceNote, createShapeAt, setTool } from "./tools";
import { toggleVoice } from "../voice/playback";
import { wheelViewport } from "./zoom";

/** The window position of a pointer event relative to the canvas's top-left corner. */
export function pointerPosition(event: { clientX: number; clientY: number }, canvas: Element): Point {
    const rect = canvas.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
}

/** Sets the canvas's cursor by the press rule. */
export function updateCursor(pressed: boolean, state: EditorState = editor): void {
    const canvas = document.getElementById("boardCanvas");
    if (canvas) {
        canvas.style.cursor = cursorFor(state, pressed);
    }
}

function selected(state: EditorState): BoardNode[] {
    return selectedNodes(state.nodes, state.selectedIds);
}

function cancelLongPress(state: EditorState): void {
    if (state.longPressTimer !== null) {
        clearTimeout(state.longPressTimer);
        state.longPressTimer = null;
    }
}

function onPointerDown(event: PointerEvent, canvas: HTMLElement, state: EditorState): void {
    event.stopPropagation();
    // A press beside the open text box only ends its edit.
    if (state.editingTextId !== null) {
        endTextEdit(true, state);
        return;
    }
    const p = pointerPosition(event, canvas);
    const w = screenToWorld(p, state.viewport);
    closePalettes();
    closeArtboardPresetMenu();
    canvas.setPointerCapture?.(event.pointerId);
    updateCursor(true, state);
    const action = pressAction({
        tool: state.tool,
        nodes: state.nodes,
        artboards: state.artboards,
        selectedIds: state.selectedIds,
        viewport: state.viewport,
        p,
        w,
        secondaryButton: event.button === 1 || event.button === 2,
        spaceDown: state.spaceDown,
        commandKey: event.ctrlKey || event.metaKey,
    });
    const before = (): ReturnType<typeof historySnapshot> => historySnapshot(state);
    switch (action.kind) {
        case "createVoice":
            // One note per choice of the tool; recording into it is started from its play button.
            applyChange(() => {
                const note = addVoiceNote(w, state);
                selectNode(note.id, state);
                setTool("select", state);
                return true;
            }, state);
            return;
        case "createShape": {
            const entry = before();
            const shape = createShapeAt(w, state);
            state.dragging = createShape.begin(shape.id, w, entry);
            break;
        }
        case "createText":
            // The text editor that opens on the new box keeps the focus.
            event.preventDefault();
            createTextAt(w, state);
            return;
        case "playButton":
            selectNode(action.node.id, state);
            toggleVoice(action.node, state);
            requestRedraw();
            return;
        case "rotate":
            state.dragging = rotate.begin(action.node, w, before());
            break;
        case "cornerRadius":
            state.dragging = cornerRadius.begin(action.node, w, before());
            break;
        case "groupResize":
            state.dragging = groupResize.begin(w, action.bounds, selected(state), before());
            break;
        case "resize":
            state.dragging = resize.begin(action.node, w, before());
            break;
        case "pan":
            state.dragging = pan.begin(p, state.viewport);
            updateCursor(true, state);
            return;
        case "lockedNode":
            return;
        case "moveNode": {
            const entry = before();
            setSelection(
                moveGesture.selectionAfterPress(state.selectedIds, action.node.id, event.shiftKey),
                state,
            );
            const card = fileCardToOffer(selected(state));
            if (card) {
                showFileActions(card, state);
            }
            state.dragging = moveGesture.begin(w, selected(state), entry);
            updateCursor(true, state);
            break;
        }
        case "moveArtboard": {
            const entry = before();
            selectArtboard(action.artboard.id, state);
            state.dragging = moveArtboard.begin(action.artboard, state.nodes, w, p, entry);
            state.longPressTimer = setTimeout(() => {
                state.longPressTimer = null;
                openArtboardPresetMenu(action.artboard.id, p);
            }, moveArtboard.LONG_PRESS_MS);
            break;
        }
        case "marquee": {
            const step = marquee.begin(p, state.selectedIds, event.shiftKey);
            state.marquee = step.marquee;
            setSelection(step.selectedIds, state);
            break;
        }
        default: {
            const never: never = action;
            return never;
        }
    }
    refreshPanels();
    requestRedraw();
}

function onPointerMove(event: PointerEvent, canvas: HTMLElement, state: EditorState): void {
    const p = pointerPosition(event, canvas);
    const w = screenToWorld(p, state.viewport);
    const gesture = state.dragging;
    if (state.marquee) {
        const step = marquee.move(state.marquee, p, state.nodes, state.viewport);
        state.marquee = step.marquee;
        setSelection(step.selectedIds, state);
        refreshPanels();
        requestRedraw();
        return;
    }
    if (!gesture) {
        if (!state.spaceDown) {
            canvas.style.cursor = hoverCursorFor(state, p, w);
        }
        return;
    }
    switch (gesture.type) {
        case "pan":
            state.viewport = pan.move(gesture, p);
            refreshPanels();
            break;
        case "move":
            state.dragging = moveGesture.move(gesture, w, state.nodes);
            break;
        case "moveArtboard": {
            const step = moveArtboard.move(gesture, w, p, state);
            state.dragging = step.gesture;
            if (step.cancelLongPress) {
                cancelLongPress(state);
                closeArtboardPresetMenu();
            }
            break;
        }
        case "createShape":
            state.dragging = createShape.move(gesture, w, state.nodes, event.shiftKey);
            break;
        case "rotate":
            state.dragging = rotate.move(gesture, w, state.nodes, event.shiftKey);
            break;
        case "cornerRadius":
            state.dragging = cornerRadius.move(gesture, w, state.nodes);
            break;
        case "groupResize":
            state.dragging = groupResize.move(gesture, w, state);
            break;
        case "resize":
            state.dragging = resize.move(gesture, w, state.nodes, event.shiftKey);
            break;
        default: {
            const never: never = gesture;
            return never;
        }
    }
    requestRedraw();
}

function releaseEffectsOf(state: EditorState): ReleaseEffects | null {
    const gesture = state.dragging;
    if (!gesture) {
        return state.marquee ? marquee.end(state.marquee) : null;
    }
    switch (gesture.type) {
        case "pan":
            return pan.end(gesture);
        case "move":
            return moveGesture.end(gesture, selected(state), state.artboards);
        case "moveArtboard":
            return moveArtboard.end(gesture, state.nodes);
        case "createShape":
            return createShape.end(gesture, state, selected(state));
        case "rotate":
            return rotate.end(gesture);
        case "cornerRadius":
            return cornerRadius.end(gesture, selected(state), state.artboards);
        case "groupResize":
            return groupResize.end(gesture, selected(state), state.artboards);
        case "resize":
            return resize.end(gesture, selected(state), state.artboards);
        default: {
            const never: never = gesture;
            return never;
        }
    }
}

function onPointerUp(state: EditorState): void {
    cancelLongPress(state);
    const effects = releaseEffectsOf(state);
    const released = state.dragging?.type ?? null;
    state.dragging = null;
    state.marquee = null;
    if (effects?.selectTool) {
        setTool("select", state);
    }
    if (effects) {
        recordGesture(effects.history, state);
    }
    const bar = fileActionsAfterRelease(released, selected(state));
    if (bar.kind === "show") {
        showFileActions(bar.node, state);
    } else if (bar.kind === "hide") {
        hideFileActions();
    }
    updateCursor(false, state);
    requestRedraw();
}

function onDoubleClick(event: MouseEvent, canvas: HTMLElement, state: EditorState): void {
    const w = screenToWorld(pointerPosition(event, canvas), state.viewport);
    const action = doubleClickAction(w, state.nodes);
    if (!action) {
        return;
    }
    event.preventDefault();
    if (action.kind === "editText") {
        selectNode(action.node.id, state);
        startTextEdit(action.node.id, state);
    } else {
        openFileCard(action.node, state);
    }
}

function onWheel(event: WheelEvent, canvas: HTMLElement, state: EditorState): void {
    event.preventDefault();
    const p = pointerPosition(event, canvas);
    state.viewport = wheelViewport(
        state.viewport,
        { deltaX: event.deltaX, deltaY: event.deltaY, zoomKey: event.ctrlKey || event.metaKey },
        p,
    );
    refreshPanels();
    requestRedraw();
    scheduleViewSave();
}

/** Connects the canvas's pointer, wheel and context-menu events to the editor; answers a detach function. */
export function installPointerInput(canvas: HTMLElement, state: EditorState = editor): () => void {
    const down = (event: PointerEvent): void => onPointerDown(event, canvas, state);
    const move = (event: PointerEvent): void => onPointerMove(event, canvas, state);
    const up = (): void => onPointerUp(state);
    const wheel = (event: WheelEvent): void => onWheel(event, canvas, state);
    const doubleClick = (event: MouseEvent): void => onDoubleClick(event, canvas, state);
    // A right-button drag pans, so the menu never opens on the canvas.
    const menu = (event: Event): void => event.preventDefault();
    // Where a paste lands: under the pointer while it is over the canvas (not over a panel on it).
    const track = (event: PointerEvent): void => {
        state.pointerOnCanvas = { x: event.clientX, y: event.clientY };
    };
    const leave = (): void => {
        state.pointerOnCanvas = null;
    };
    canvas.addEventListener("pointerover", track);
    canvas.addEventListener("pointermove", track);
    canvas.addEventListener("pointerleave", leave);
    canvas.addEventListener("pointerdown", down);
    canvas.addEventListener("pointermove", move);
    canvas.addEventListener("pointerup", up);
    canvas.addEventListener("pointercancel", up);
    canvas.addEventListener("wheel", wheel, { passive: false });
    canvas.addEventListener("contextmenu", menu);
    canvas.addEventListener("dblclick", doubleClick);
    return () => {
        canvas.removeEventListener("pointerover", track);
        canvas.removeEventListener("pointermove", track);
        canvas.removeEventListener("pointerleave", leave);
        canvas.removeEventListener("dblclick", doubleClick);
        canvas.removeEventListener("pointerdown", down);
        canvas.removeEventListener("pointermove", move);
        canvas.removeEventListener("pointerup", up);
        canvas.removeEventListener("pointercancel", up);
        canvas.removeEventListener("wheel", wheel);
        canvas.removeEventListener("contextmenu", menu);
    };
}
