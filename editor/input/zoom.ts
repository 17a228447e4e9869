// Zooming and fitting the view: pure functions from a view and the window's size to a new view.
import { boundsOf } from "../board/geometry";
import { MAX_ZOOM, MIN_ZOOM } from "../board/presets";
import type { Box, Point, Viewport } from "../board/types";
import { screenToWorld } from "../render/viewport";

/** The window (and canvas) size in page pixels. */
export interface WindowSize {
    width: number;
    height: number;
}

/** Factor of one press of the zoom-in or zoom-out button. */
export const ZOOM_STEP = 1.18;
/** Zoom change per wheel pixel with Ctrl or Cmd held (how a trackpad pinch arrives). */
export const WHEEL_ZOOM_RATE = 0.0012;

/** A zoom within the allowed range; a zoom that is not a number becomes the smallest. */
export function clampZoom(zoom: number): number {
    return Number.isNaN(zoom) ? MIN_ZOOM : Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

function centreOf(size: WindowSize): Point {
    return { x: size.width / 2, y: size.height / 2 };
}

/** The view at zoom `z` (kept in range) that keeps the board point under `anchor` where it is. */
export function zoomAt(viewport: Viewport, z: number, anchor: Point): Viewport {
    const fixed = screenToWorld(anchor, viewport);
    const zoom = clampZoom(z);
    return { x: fixed.x - anchor.x / zoom, y: fixed.y - anchor.y / zoom, zoom };
}

/** The "放大" button: one step closer, about the window's centre. */
export function zoomIn(viewport: Viewport, size: WindowSize): Viewport {
    return zoomAt(viewport, viewport.zoom * ZOOM_STEP, centreOf(size));
}

/** The "缩小" button: one step further, about the window's centre. */
export function zoomOut(viewport: Viewport, size: WindowSize): Viewport {
    return zoomAt(viewport, viewport.zoom / ZOOM_STEP, centreOf(size));
}

export interface WheelStep {
    deltaX: number;
    deltaY: number;
    /** Ctrl or Cmd held. */
    zoomKey: boolean;
}

/** The view after a wheel step at screen point `p`: zoom about it with Ctrl or Cmd, else pan. */
export function wheelViewport(viewport: Viewport, wheel: WheelStep, p: Point): Viewport {
    if (wheel.zoomKey) {
        return zoomAt(viewport, viewport.zoom * Math.exp(-wheel.deltaY * WHEEL_ZOOM_RATE), p);
    }
    return {
        x: viewport.x + wheel.deltaX / viewport.zoom,
        y: viewport.y + wheel.deltaY / viewport.zoom,
        zoom: viewport.zoom,
    };
}

/**
 * The view that shows `box` with its top-left 120 pixels in from the top and the left (past the tool
 * rail on a wide window), as large as the window allows. The box is not centred.
 */
export function fitRect(box: Box, size: WindowSize): Viewport {
    const inset = size.width > 760 ? 70 : 0;
    const zoom = clampZoom(
        Math.min((size.width - inset - 240) / box.width, (size.height - 240) / box.height),
    );
    return { x: box.x - (inset + 120) / zoom, y: box.y - 120 / zoom, zoom };
}

/** The view fitting every artboard and node (unrotated boxes), or null on an empty board. */
export function fitAll(items: readonly Box[], size: WindowSize): Viewport | null {
    const bounds = boundsOf(items);
    if (!bounds) {
        return null;
    }
    return fitRect(
        { x: bounds.x, y: bounds.y, width: bounds.right - bounds.x, height: bounds.bottom - bounds.y },
        size,
    );
}
