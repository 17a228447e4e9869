// Dragging an artboard by its label, with the nodes that belong to it. Holding the press still opens
// the artboard's preset menu instead.
import type { Artboard, BoardNode, HistoryEntry, Point } from "../board/types";
import {
    beyondDragThreshold,
    nodeById,
    offset,
    releaseEffects,
    type MoveArtboardGesture,
    type ReleaseEffects,
} from "./gestures";

/** How long a press on a label must be held to open the preset menu. */
export const LONG_PRESS_MS = 560;
/** Screen pixels the pointer may stray on an axis before a long press becomes a drag. */
export const LONG_PRESS_SLOP = 6;

/** A move of `artboard` and its member nodes from board point `startWorld`, screen point `startScreen`. */
export function begin(
    artboard: Artboard,
    nodes: readonly BoardNode[],
    startWorld: Point,
    startScreen: Point,
    historyBefore: HistoryEntry,
): MoveArtboardGesture {
    return {
        type: "moveArtboard",
        artboardId: artboard.id,
        startWorld: { ...startWorld },
        startArtboard: structuredClone(artboard),
        startNodes: structuredClone(nodes.filter((node) => node.parentArtboardId === artboard.id)),
        historyBefore,
        changed: false,
        startScreen: { ...startScreen },
    };
}

export interface MoveArtboardStep {
    gesture: MoveArtboardGesture;
    /** The pointer strayed far enough: cancel the long-press timer and close the preset menu. */
    cancelLongPress: boolean;
}

/** Places the artboard and its members at their start plus the drag (board point `w`, screen point `p`). */
export function move(
    gesture: MoveArtboardGesture,
    w: Point,
    p: Point,
    board: { artboards: readonly Artboard[]; nodes: readonly BoardNode[] },
): MoveArtboardStep {
    const d = offset(gesture.startWorld, w);
    const strayed = offset(gesture.startScreen, p);
    const artboard = board.artboards.find((candidate) => candidate.id === gesture.artboardId);
    if (artboard) {
        artboard.x = gesture.startArtboard.x + d.x;
        artboard.y = gesture.startArtboard.y + d.y;
    }
    for (const start of gesture.startNodes) {
        const node = nodeById(board.nodes, start.id);
        if (node) {
            node.x = start.x + d.x;
            node.y = start.y + d.y;
            node.parentArtboardId = gesture.artboardId;
        }
    }
    return {
        gesture: { ...gesture, changed: gesture.changed || beyondDragThreshold(d) },
        cancelLongPress: Math.abs(strayed.x) > LONG_PRESS_SLOP || Math.abs(strayed.y) > LONG_PRESS_SLOP,
    };
}

/** The members stay with the artboard, wherever their centres ended up. */
export function end(gesture: MoveArtboardGesture, nodes: readonly BoardNode[]): ReleaseEffects {
    for (const start of gesture.startNodes) {
        const node = nodeById(nodes, start.id);
        if (node) {
            node.parentArtboardId = gesture.artboardId;
        }
    }
    return releaseEffects(gesture);
}
