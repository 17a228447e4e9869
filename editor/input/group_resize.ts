// Scaling the whole selection by the group handle at the bottom-right of its bounds. Every node keeps
// its place relative to the bounds' top-left corner.
import { reassignParents } from "../board/parents";
import type { Artboard, BoardNode, Box, HistoryEntry, Point } from "../board/types";
import {
    beyondDragThreshold,
    offset,
    releaseEffects,
    type GroupResizeGesture,
    type ReleaseEffects,
    type StartBox,
} from "./gestures";

export const MIN_GROUP_SCALE = 0.1;
export const MIN_GROUP_NODE_SIDE = 20;

/** A group resize of the selected nodes (voice notes included) within `bounds`, grabbed at `startWorld`. */
export function begin(
    startWorld: Point,
    bounds: Box,
    selected: readonly BoardNode[],
    historyBefore: HistoryEntry,
): GroupResizeGesture {
    return {
        type: "groupResize",
        startWorld: { ...startWorld },
        bounds: { ...bounds },
        startNodes: selected.map(({ id, x, y, width, height }) => ({ id, x, y, width, height })),
        historyBefore,
        changed: false,
    };
}

/** One scale for both axes, taken from the axis dragged further, never below 0.1. */
export function groupScale(bounds: Box, d: Point): number {
    const sx = (bounds.width + d.x) / Math.max(1, bounds.width);
    const sy = (bounds.height + d.y) / Math.max(1, bounds.height);
    return Math.max(MIN_GROUP_SCALE, Math.abs(d.x) > Math.abs(d.y) ? sx : sy);
}

/** A start box scaled by `s` about the bounds' top-left corner, each side at least 20 units. */
export function scaledBox(start: StartBox, bounds: Box, s: number): Box {
    return {
        x: bounds.x + (start.x - bounds.x) * s,
        y: bounds.y + (start.y - bounds.y) * s,
        width: Math.max(MIN_GROUP_NODE_SIDE, Math.round(start.width * s)),
        height: Math.max(MIN_GROUP_NODE_SIDE, Math.round(start.height * s)),
    };
}

/** Scales every start box for the pointer at board point `w`; parents follow at every move. */
export function move(
    gesture: GroupResizeGesture,
    w: Point,
    board: { nodes: readonly BoardNode[]; artboards: readonly Artboard[] },
): GroupResizeGesture {
    const d = offset(gesture.startWorld, w);
    const s = groupScale(gesture.bounds, d);
    const scaled: BoardNode[] = [];
    for (const start of gesture.startNodes) {
        const node = board.nodes.find((candidate) => candidate.id === start.id);
        if (node) {
            Object.assign(node, scaledBox(start, gesture.bounds, s));
            scaled.push(node);
        }
    }
    reassignParents(scaled, board.artboards);
    return { ...gesture, changed: gesture.changed || beyondDragThreshold(d) };
}

export function end(
    gesture: GroupResizeGesture,
    selected: BoardNode[],
    artboards: readonly Artboard[],
): ReleaseEffects {
    reassignParents(selected, artboards);
    return releaseEffects(gesture);
}
