import { editor } from "../board/state";
import type { Point, Viewport } from "../board/types";

/** The screen point (page pixels from the canvas's top-left) of a board point. */
export function worldToScreen(point: Point, viewport: Viewport = editor.viewport): Point {
    return { x: (point.x - viewport.x) * viewport.zoom, y: (point.y - viewport.y) * viewport.zoom };
}

/** The board point under a screen point. */
export function screenToWorld(point: Point, viewport: Viewport = editor.viewport): Point {
    return { x: point.x / viewport.zoom + viewport.x, y: point.y / viewport.zoom + viewport.y };
}
