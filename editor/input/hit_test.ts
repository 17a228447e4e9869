// Which node, artboard label or handle lies under a point. Handle tolerances are screen pixels, so
// handles stay as easy to catch at every zoom; board-space tests convert them by the zoom.
import { boundsOf, boxCentre } from "../board/geometry";
import { compareStacking } from "../board/order";
import type { Artboard, BoardNode, Box, Point, Viewport } from "../board/types";
import {
    radiusHandlePoint,
    rotatedCorners,
    rotatePoint,
    rotationHandlePoint,
    rotationOf,
} from "../render/geometry";
import { worldToScreen } from "../render/viewport";

/** Screen pixels on each axis within which a handle is caught. */
export const GROUP_RESIZE_TOLERANCE = 14;
export const RESIZE_TOLERANCE = 12;
export const HANDLE_TOLERANCE = 10;

/** The artboard label strip, in screen pixels above the frame's top edge. */
export const LABEL_STRIP_TOP = 32;
export const LABEL_STRIP_BOTTOM = 4;

/** The selection the handle tests look at. */
export interface Selection {
    nodes: readonly BoardNode[];
    selectedIds: ReadonlySet<string>;
    viewport: Viewport;
}

function within(a: Point, b: Point, tolerance: number): boolean {
    return Math.abs(a.x - b.x) <= tolerance && Math.abs(a.y - b.y) <= tolerance;
}

/** The selected nodes that still exist, in selection order. */
export function selectedNodes(nodes: readonly BoardNode[], selectedIds: ReadonlySet<string>): BoardNode[] {
    const found: BoardNode[] = [];
    for (const id of selectedIds) {
        const node = nodes.find((candidate) => candidate.id === id);
        if (node) {
            found.push(node);
        }
    }
    return found;
}

/** The box around the selected nodes other than voice notes (unrotated boxes), or null. */
export function selectionBox(nodes: readonly BoardNode[], selectedIds: ReadonlySet<string>): Box | null {
    const bounds = boundsOf(nodes.filter((node) => selectedIds.has(node.id) && node.type !== "voice"));
    return (
        bounds && {
            x: bounds.x,
            y: bounds.y,
            width: bounds.right - bounds.x,
            height: bounds.bottom - bounds.y,
        }
    );
}

/** The point lies in the node's box, edges included, after undoing the node's rotation. */
export function pointInNode(point: Point, node: BoardNode): boolean {
    const local = rotatePoint(point, boxCentre(node), -rotationOf(node));
    return (
        local.x >= node.x &&
        local.x <= node.x + node.width &&
        local.y >= node.y &&
        local.y <= node.y + node.height
    );
}

/** The topmost node under a board point; locked nodes and voice notes take part. */
export function hitNode(point: Point, nodes: readonly BoardNode[]): BoardNode | null {
    const stack = nodes.filter((node) => node.type !== "artboard").sort((a, b) => compareStacking(b, a));
    return stack.find((node) => pointInNode(point, node)) ?? null;
}

/** The unlocked artboard, last stored first, whose label strip holds the board point. */
export function hitArtboardLabel(
    point: Point,
    artboards: readonly Artboard[],
    zoom: number,
): Artboard | null {
    for (let i = artboards.length - 1; i >= 0; i -= 1) {
        const frame = artboards[i]!;
        if (
            !frame.locked &&
            point.x >= frame.x &&
            point.x <= frame.x + frame.width &&
            point.y >= frame.y - LABEL_STRIP_TOP / zoom &&
            point.y <= frame.y - LABEL_STRIP_BOTTOM / zoom
        ) {
            return frame;
        }
    }
    return null;
}

/** A resize handle under the pointer: the group's, or one node's. */
export type ResizeHandleHit = { kind: "group"; bounds: Box } | { kind: "node"; node: BoardNode };

/** The resize handle under a screen point: the group handle first, then each node's in selection order. */
export function hitResizeHandle(point: Point, selection: Selection): ResizeHandleHit | null {
    const { nodes, selectedIds, viewport } = selection;
    const bounds = selectedIds.size > 1 ? selectionBox(nodes, selectedIds) : null;
    if (bounds) {
        const corner = worldToScreen({ x: bounds.x + bounds.width, y: bounds.y + bounds.height }, viewport);
        if (within(point, corner, GROUP_RESIZE_TOLERANCE)) {
            return { kind: "group", bounds };
        }
    }
    for (const node of selectedNodes(nodes, selectedIds)) {
        if (node.type === "voice") {
            continue;
        }
        if (within(point, worldToScreen(rotatedCorners(node)[2], viewport), RESIZE_TOLERANCE)) {
            return { kind: "node", node };
        }
    }
    return null;
}

function soleSelected(selection: Selection): BoardNode | null {
    if (selection.selectedIds.size !== 1) {
        return null;
    }
    return selectedNodes(selection.nodes, selection.selectedIds)[0] ?? null;
}

/** The one selected rounded rectangle, when the screen point is on its corner-radius handle. */
export function hitRadiusHandle(point: Point, selection: Selection): BoardNode | null {
    const node = soleSelected(selection);
    if (!node || node.type !== "shape" || node.shape !== "roundRect") {
        return null;
    }
    return within(point, radiusHandlePoint(node, selection.viewport), HANDLE_TOLERANCE) ? node : null;
}

/** The one selected node other than a voice note, when the screen point is on its rotation handle. */
export function hitRotationHandle(point: Point, selection: Selection): BoardNode | null {
    const node = soleSelected(selection);
    if (!node || node.type === "voice") {
        return null;
    }
    return within(point, rotationHandlePoint(node, selection.viewport), HANDLE_TOLERANCE) ? node : null;
}

/**
 * The board point lies in a voice note's play button: the circle as wide as the card is high at its
 * left end, edge included. The card's rotation is not taken into account.
 */
export function pointInPlayButton(point: Point, voice: BoardNode): boolean {
    const radius = voice.height / 2;
    return Math.hypot(point.x - (voice.x + radius), point.y - (voice.y + radius)) <= radius;
}
