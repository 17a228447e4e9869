import { MAX_ZOOM, MIN_ZOOM } from "../board/presets";
import { boardServices } from "../board/services";
import { editor } from "../board/state";
import type { Box, Viewport } from "../board/types";
import { scheduleViewSave } from "./lifecycle";

/**
 * The view that shows `box` with its top-left corner 120 pixels in from the top and the left (past
 * the tool rail on a wide window), as large as the window allows within the zoom range.
 */
export function viewportFitting(box: Box, windowWidth: number, windowHeight: number): Viewport {
    const inset = windowWidth > 760 ? 70 : 0;
    const wanted = Math.min((windowWidth - inset - 240) / box.width, (windowHeight - 240) / box.height);
    const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(wanted) ? wanted : MIN_ZOOM));
    return { x: box.x - (inset + 120) / zoom, y: box.y - 120 / zoom, zoom };
}

/** Fits the view to a box of the board; the view is saved quietly a while later. */
export function fitRect(box: Box): void {
    editor.viewport = viewportFitting(box, window.innerWidth, window.innerHeight);
    boardServices.hooks.refreshPanels();
    boardServices.hooks.requestRedraw();
    scheduleViewSave();
}
