// Dragging the selected nodes. A press on a member of a selected group keeps the group, so any member
// drags all of them.
import { reassignParents } from "../board/parents";
import type { Artboard, BoardNode, HistoryEntry, Point } from "../board/types";
import {
    beyondDragThreshold,
    nodeById,
    offset,
    releaseEffects,
    type MoveGesture,
    type ReleaseEffects,
} from "./gestures";

/**
 * The selection after a press on an unlocked node: Shift toggles it; otherwise it becomes the only
 * selected node unless it is already selected.
 */
export function selectionAfterPress(
    selectedIds: ReadonlySet<string>,
    nodeId: string,
    shift: boolean,
): Set<string> {
    if (shift) {
        const next = new Set(selectedIds);
        if (next.has(nodeId)) {
            next.delete(nodeId);
        } else {
            next.add(nodeId);
        }
        return next;
    }
    return selectedIds.has(nodeId) ? new Set(selectedIds) : new Set([nodeId]);
}

/** A move of `selected` (the selection after the press) from board point `startWorld`. */
export function begin(
    startWorld: Point,
    selected: readonly BoardNode[],
    historyBefore: HistoryEntry,
): MoveGesture {
    return {
        type: "move",
        startWorld: { ...startWorld },
        startNodes: structuredClone([...selected]),
        historyBefore,
        changed: false,
        dragged: false,
    };
}

/** Places every moved node that still exists at its start plus the drag; answers the updated gesture. */
export function move(gesture: MoveGesture, w: Point, nodes: readonly BoardNode[]): MoveGesture {
    const d = offset(gesture.startWorld, w);
    const moved = beyondDragThreshold(d);
    // Looking each moved node up by a search of the board would take a pass over the board per
    // node: one index makes a drag of hundreds of nodes cost one pass per move.
    const byId = gesture.startNodes.length > 1 ? new Map(nodes.map((node) => [node.id, node])) : null;
    for (const start of gesture.startNodes) {
        const node = byId ? byId.get(start.id) : nodeById(nodes, start.id);
        if (node) {
            node.x = start.x + d.x;
            node.y = start.y + d.y;
        }
    }
    return { ...gesture, changed: gesture.changed || moved, dragged: gesture.dragged || moved };
}

/** Moved nodes may now lie on another artboard. */
export function end(
    gesture: MoveGesture,
    selected: BoardNode[],
    artboards: readonly Artboard[],
): ReleaseEffects {
    reassignParents(selected, artboards);
    return releaseEffects(gesture);
}
