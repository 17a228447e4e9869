// Changing the view from the page: the zoom buttons, showing everything, fitting a box. A view change
// takes no undo entry; it refreshes the zoom label, redraws and is saved quietly a while later.
import { editor } from "../board/state";
import type { Box, EditorState, Viewport } from "../board/types";
import { scheduleViewSave } from "../lifecycle/saving";
import { refreshPanels } from "../panels/refresh";
import { requestRedraw } from "../render/redraw";
import * as zoom from "./zoom";

function windowSize(): zoom.WindowSize {
    return { width: window.innerWidth, height: window.innerHeight };
}

/** Shows the board through `viewport`. */
export function applyViewport(viewport: Viewport, state: EditorState = editor): void {
    state.viewport = viewport;
    refreshPanels(state);
    requestRedraw();
    scheduleViewSave();
}

/** The "放大" button: 1.18 times closer, about the window's centre. */
export function zoomIn(state: EditorState = editor): void {
    applyViewport(zoom.zoomIn(state.viewport, windowSize()), state);
}

/** The "缩小" button. */
export function zoomOut(state: EditorState = editor): void {
    applyViewport(zoom.zoomOut(state.viewport, windowSize()), state);
}

/** Fits the view to a box of the board. */
export function fitRect(box: Box, state: EditorState = editor): void {
    applyViewport(zoom.fitRect(box, windowSize()), state);
}

/** "全部显示": fits every artboard and node; nothing on an empty board. */
export function fitAll(state: EditorState = editor): void {
    const viewport = zoom.fitAll([...state.artboards, ...state.nodes], windowSize());
    if (viewport) {
        applyViewport(viewport, state);
    }
}
