// Turning one node by its rotation handle. Rotation is the only thing that snaps.
import { boxCentre } from "../board/geometry";
import type { BoardNode, HistoryEntry, Point } from "../board/types";
import { rotationOf } from "../render/geometry";
import { nodeById, releaseEffects, type ReleaseEffects, type RotateGesture } from "./gestures";

const SHIFT_STEP = Math.PI / 12;
const SNAP_STEP = Math.PI / 4;
const SNAP_RANGE = (5 * Math.PI) / 180;

/**
 * With Shift the angle goes to the nearest 15°; without, to the nearest 45° only when it lies less
 * than 5° from it, so free angles stay free.
 */
export function snapRotation(angle: number, shift: boolean): number {
    if (shift) {
        return Math.round(angle / SHIFT_STEP) * SHIFT_STEP;
    }
    const nearest = Math.round(angle / SNAP_STEP) * SNAP_STEP;
    return Math.abs(angle - nearest) < SNAP_RANGE ? nearest : angle;
}

/** The same angle within (−π, π]. */
export function normalizeAngle(angle: number): number {
    let a = angle;
    while (a > Math.PI) {
        a -= 2 * Math.PI;
    }
    while (a <= -Math.PI) {
        a += 2 * Math.PI;
    }
    return a;
}

function angleFrom(center: Point, w: Point): number {
    return Math.atan2(w.y - center.y, w.x - center.x);
}

/** A rotation of `node` grabbed at board point `w`. */
export function begin(node: BoardNode, w: Point, historyBefore: HistoryEntry): RotateGesture {
    const center = boxCentre(node);
    return {
        type: "rotate",
        nodeId: node.id,
        center,
        startAngle: angleFrom(center, w),
        startRotation: rotationOf(node),
        historyBefore,
        changed: false,
    };
}

/** The node's rotation for the pointer at board point `w`. */
export function rotationAt(gesture: RotateGesture, w: Point, shift: boolean): number {
    const angle = gesture.startRotation + (angleFrom(gesture.center, w) - gesture.startAngle);
    return normalizeAngle(snapRotation(angle, shift));
}

/** Turns the node; any move counts as a change. */
export function move(
    gesture: RotateGesture,
    w: Point,
    nodes: readonly BoardNode[],
    shift: boolean,
): RotateGesture {
    const node = nodeById(nodes, gesture.nodeId);
    if (node) {
        node.rotation = rotationAt(gesture, w, shift);
    }
    return { ...gesture, changed: true };
}

export function end(gesture: RotateGesture): ReleaseEffects {
    return releaseEffects(gesture);
}
