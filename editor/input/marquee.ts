// The selection rectangle: dragged on empty board, it selects every node its area overlaps.
import type { BoardNode, Box, Marquee, Point, Viewport } from "../board/types";
import { overlaps } from "../render/geometry";
import { screenToWorld } from "../render/viewport";
import { releaseWithoutHistory, type ReleaseEffects } from "./gestures";

export interface MarqueeStep {
    marquee: Marquee;
    selectedIds: Set<string>;
}

/** A rectangle from screen point `p`; without Shift the node selection starts empty. */
export function begin(p: Point, selectedIds: ReadonlySet<string>, shift: boolean): MarqueeStep {
    return {
        marquee: { start: { ...p }, end: { ...p } },
        selectedIds: shift ? new Set(selectedIds) : new Set(),
    };
}

/** The board rectangle between the marquee's two screen corners. */
export function marqueeBox(marquee: Marquee, viewport: Viewport): Box {
    const a = screenToWorld(marquee.start, viewport);
    const b = screenToWorld(marquee.end, viewport);
    return {
        x: Math.min(a.x, b.x),
        y: Math.min(a.y, b.y),
        width: Math.abs(a.x - b.x),
        height: Math.abs(a.y - b.y),
    };
}

// Unrotated boxes, strict overlap, every kind and locked nodes too: the rectangle is a quick sweep, not
// a precise pick, and locking only guards against stray clicks.
export function move(
    marquee: Marquee,
    p: Point,
    nodes: readonly BoardNode[],
    viewport: Viewport,
): MarqueeStep {
    const next = { start: marquee.start, end: { ...p } };
    const area = marqueeBox(next, viewport);
    const chosen = nodes.filter((node) => node.type !== "artboard" && overlaps(node, area));
    return { marquee: next, selectedIds: new Set(chosen.map((node) => node.id)) };
}

/** A selection rectangle takes no undo entry but is still reported. */
export function end(_marquee: Marquee): ReleaseEffects {
    return releaseWithoutHistory();
}
