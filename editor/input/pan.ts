// Panning the view by dragging with the middle or right button, or with the space bar held.
import type { Point, Viewport } from "../board/types";
import { releaseWithoutHistory, type PanGesture, type ReleaseEffects } from "./gestures";

/** A pan from the screen point `start`, remembering the view at the press. */
export function begin(start: Point, viewport: Viewport): PanGesture {
    return { type: "pan", start: { ...start }, viewport: { ...viewport } };
}

/** The view that keeps the pressed board point under the pointer at screen point `p`. */
export function move(gesture: PanGesture, p: Point): Viewport {
    const { start, viewport } = gesture;
    return {
        x: viewport.x - (p.x - start.x) / viewport.zoom,
        y: viewport.y - (p.y - start.y) / viewport.zoom,
        zoom: viewport.zoom,
    };
}

/** A pan takes no undo entry but is still reported, so the view is saved. */
export function end(_gesture: PanGesture): ReleaseEffects {
    return releaseWithoutHistory();
}
