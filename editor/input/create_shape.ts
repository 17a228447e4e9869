// Drawing a shape with the shape tool: the press makes a 1 × 1 shape, the drag spans it, the release
// gives it a usable size.
import { shapeClickSize } from "../board/factory";
import { assignParentArtboard, reassignParents } from "../board/parents";
import { isOpenShape } from "../board/presets";
import type { Artboard, BoardNode, Box, HistoryEntry, Point } from "../board/types";
import {
    beyondDragThreshold,
    nodeById,
    offset,
    releaseEffects,
    type CreateShapeGesture,
    type ReleaseEffects,
} from "./gestures";

/** Smallest side of a shape drawn by dragging; open shapes (lines) may be flatter. */
export const MIN_DRAWN_SIDE = 36;
export const MIN_DRAWN_OPEN_HEIGHT = 24;

/**
 * The box spanned from `start` to `current`, at least 1 × 1. With a ratio (width / height), the box
 * keeps it, sized by the larger of the two drag distances; a zero distance counts as positive.
 */
export function resizeFromDrag(start: Point, current: Point, ratio: number | null): Box {
    let dx = current.x - start.x;
    let dy = current.y - start.y;
    if (ratio !== null) {
        const m = Math.max(Math.max(1, Math.abs(dx)), Math.max(1, Math.abs(dy) * ratio));
        dx = dx < 0 ? -m : m;
        dy = dy < 0 ? -m / ratio : m / ratio;
    }
    return {
        x: dx < 0 ? start.x + dx : start.x,
        y: dy < 0 ? start.y + dy : start.y,
        width: Math.max(1, Math.abs(dx)),
        height: Math.max(1, Math.abs(dy)),
    };
}

/** Drawing of the just-made shape `nodeId` from board point `startWorld`. */
export function begin(nodeId: string, startWorld: Point, historyBefore: HistoryEntry): CreateShapeGesture {
    return {
        type: "createShape",
        nodeId,
        startWorld: { ...startWorld },
        historyBefore,
        changed: true,
        dragged: false,
    };
}

/** Spans the shape from the press to board point `w`; Shift draws it square. */
export function move(
    gesture: CreateShapeGesture,
    w: Point,
    nodes: readonly BoardNode[],
    shift: boolean,
): CreateShapeGesture {
    const node = nodeById(nodes, gesture.nodeId);
    if (node) {
        Object.assign(node, resizeFromDrag(gesture.startWorld, w, shift ? 1 : null));
    }
    const dragged = gesture.dragged || beyondDragThreshold(offset(gesture.startWorld, w));
    return { ...gesture, dragged };
}

/** The size the shape ends with: a drawn one at least the minimum, a clicked one the kind's own size. */
export function finalBox(gesture: CreateShapeGesture, node: BoardNode): Box {
    if (gesture.dragged) {
        const minHeight = isOpenShape(node.shape) ? MIN_DRAWN_OPEN_HEIGHT : MIN_DRAWN_SIDE;
        return {
            x: node.x,
            y: node.y,
            width: Math.max(MIN_DRAWN_SIDE, node.width),
            height: Math.max(minHeight, node.height),
        };
    }
    const size = shapeClickSize(node.shape ?? "");
    return { x: gesture.startWorld.x, y: gesture.startWorld.y, width: size.width, height: size.height };
}

/** Sizes the shape, assigns its artboard and those of the selection, and ends the shape tool. */
export function end(
    gesture: CreateShapeGesture,
    board: { nodes: readonly BoardNode[]; artboards: readonly Artboard[] },
    selected: BoardNode[],
): ReleaseEffects {
    const node = nodeById(board.nodes, gesture.nodeId);
    if (node) {
        Object.assign(node, finalBox(gesture, node));
        assignParentArtboard(node, board.artboards);
    }
    reassignParents(selected, board.artboards);
    return releaseEffects(gesture, true);
}
