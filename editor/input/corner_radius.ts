// Rounding a rounded rectangle's corners by dragging its radius handle sideways.
import { reassignParents } from "../board/parents";
import type { Artboard, BoardNode, HistoryEntry, Point } from "../board/types";
import { effectiveCornerRadius } from "../render/geometry";
import {
    DRAG_THRESHOLD,
    nodeById,
    releaseEffects,
    type CornerRadiusGesture,
    type ReleaseEffects,
} from "./gestures";

/** A radius drag of `node` from board point `startWorld`, starting from the radius as drawn. */
export function begin(node: BoardNode, startWorld: Point, historyBefore: HistoryEntry): CornerRadiusGesture {
    return {
        type: "cornerRadius",
        nodeId: node.id,
        startWorld: { ...startWorld },
        startRadius: effectiveCornerRadius(node),
        historyBefore,
        changed: false,
    };
}

// Only the board's horizontal distance counts, whatever the node's rotation: the handle is read as a
// slider, not as a point on the edge.
export function move(
    gesture: CornerRadiusGesture,
    w: Point,
    nodes: readonly BoardNode[],
): CornerRadiusGesture {
    const dx = w.x - gesture.startWorld.x;
    const node = nodeById(nodes, gesture.nodeId);
    if (node) {
        const largest = Math.min(node.width, node.height) / 2;
        node.cornerRadius = Math.max(0, Math.min(largest, gesture.startRadius + dx));
    }
    return { ...gesture, changed: gesture.changed || Math.abs(dx) > DRAG_THRESHOLD };
}

export function end(
    gesture: CornerRadiusGesture,
    selected: BoardNode[],
    artboards: readonly Artboard[],
): ReleaseEffects {
    reassignParents(selected, artboards);
    return releaseEffects(gesture);
}
