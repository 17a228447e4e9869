// Resizing one node by its bottom-right handle. The top-left corner stays; the drag is read in the
// node's own turned frame so a turned node grows along its own sides.
import { reassignParents } from "../board/parents";
import type { Artboard, BoardNode, HistoryEntry, Point } from "../board/types";
import { rotatePoint, rotationOf } from "../render/geometry";
import {
    beyondDragThreshold,
    nodeById,
    offset,
    releaseEffects,
    type ReleaseEffects,
    type ResizeGesture,
} from "./gestures";

/** Smallest side reached by resizing; file cards keep their ratio and a readable width. */
export const MIN_RESIZE_SIDE = 36;
export const MIN_FILE_CARD_WIDTH = 96;

/** A resize of `node` grabbed at board point `startWorld`. */
export function begin(node: BoardNode, startWorld: Point, historyBefore: HistoryEntry): ResizeGesture {
    return {
        type: "resize",
        nodeId: node.id,
        startWorld: { ...startWorld },
        startNode: structuredClone(node),
        historyBefore,
        changed: false,
    };
}

/** The board drag `d` in the frame of a node turned by `rotation`. */
export function dragInNodeFrame(d: Point, rotation: number): Point {
    return rotatePoint(d, { x: 0, y: 0 }, -rotation);
}

/**
 * The size for a drag of (u, v) in the node's frame. File cards, and any node with Shift, keep the
 * start ratio and a whole-unit size; others are kept at 36 × 36 and not rounded.
 */
export function resizedSize(start: BoardNode, u: number, v: number, keepRatio: boolean) {
    if (keepRatio || start.type === "document") {
        const ratio = start.width / Math.max(1, start.height);
        const wanted = Math.abs(u) >= Math.abs(v) ? start.width + u : (start.height + v) * ratio;
        const minimum = start.type === "document" ? MIN_FILE_CARD_WIDTH : MIN_RESIZE_SIDE;
        const width = Math.max(minimum, wanted);
        return { width: Math.round(width), height: Math.round(width / ratio) };
    }
    return {
        width: Math.max(MIN_RESIZE_SIDE, start.width + u),
        height: Math.max(MIN_RESIZE_SIDE, start.height + v),
    };
}

/** Resizes the node for the pointer at board point `w`; Shift keeps the ratio. */
export function move(
    gesture: ResizeGesture,
    w: Point,
    nodes: readonly BoardNode[],
    shift: boolean,
): ResizeGesture {
    const { startNode } = gesture;
    const local = dragInNodeFrame(offset(gesture.startWorld, w), rotationOf(startNode));
    const node = nodeById(nodes, gesture.nodeId);
    if (node) {
        Object.assign(node, resizedSize(startNode, local.x, local.y, shift));
    }
    return { ...gesture, changed: gesture.changed || beyondDragThreshold(local) };
}

export function end(
    gesture: ResizeGesture,
    selected: BoardNode[],
    artboards: readonly Artboard[],
): ReleaseEffects {
    reassignParents(selected, artboards);
    return releaseEffects(gesture);
}
