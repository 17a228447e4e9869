// Geometry of nodes on screen: turned corners, handles and the visible region. Pure; shared by the
// painters and the pointer tools.
import { boundsOf, boxCentre, hasFiniteBox } from "../board/geometry";
import { DEFAULT_CORNER_RADIUS } from "../board/presets";
import { editor } from "../board/state";
import type { BoardNode, Box, EditorState, Point, Viewport } from "../board/types";
import { worldToScreen } from "./viewport";

export { boxCentre };

/** The point turned by `angle` radians (clockwise on screen) about `centre`. */
export function rotatePoint(point: Point, centre: Point, angle: number): Point {
    if (!angle) {
        return { x: point.x, y: point.y };
    }
    const cos = Math.cos(angle);
    const sin = Math.sin(angle);
    const dx = point.x - centre.x;
    const dy = point.y - centre.y;
    return { x: centre.x + dx * cos - dy * sin, y: centre.y + dx * sin + dy * cos };
}

/** A node's rotation in radians, 0 when missing. */
export function rotationOf(node: BoardNode): number {
    return typeof node.rotation === "number" && Number.isFinite(node.rotation) ? node.rotation : 0;
}

/** The box's corners turned with the node: top-left, top-right, bottom-right, bottom-left. */
export function rotatedCorners(node: BoardNode): [Point, Point, Point, Point] {
    const centre = boxCentre(node);
    const angle = rotationOf(node);
    const { x, y, width, height } = node;
    return [
        rotatePoint({ x, y }, centre, angle),
        rotatePoint({ x: x + width, y }, centre, angle),
        rotatePoint({ x: x + width, y: y + height }, centre, angle),
        rotatePoint({ x, y: y + height }, centre, angle),
    ];
}

/** The corner radius a rounded rectangle is drawn with: `cornerRadius` (18) within 0 … min(w, h)/2. */
export function effectiveCornerRadius(node: BoardNode): number {
    const wanted =
        typeof node.cornerRadius === "number" && Number.isFinite(node.cornerRadius)
            ? node.cornerRadius
            : DEFAULT_CORNER_RADIUS;
    return Math.max(0, Math.min(wanted, Math.min(node.width, node.height) / 2));
}

/** Distance of the rotation handle from the turned top-right corner, in screen pixels. */
export const ROTATION_HANDLE_OFFSET = 16;

/** Screen point of the rotation handle: beyond the turned top-right corner, up and out. */
export function rotationHandlePoint(node: BoardNode, viewport: Viewport = editor.viewport): Point {
    const corner = worldToScreen(rotatedCorners(node)[1], viewport);
    const angle = rotationOf(node);
    const along = ROTATION_HANDLE_OFFSET / Math.SQRT2;
    return {
        x: corner.x + along * (Math.cos(angle) + Math.sin(angle)),
        y: corner.y + along * (Math.sin(angle) - Math.cos(angle)),
    };
}

/** Screen point of a rounded rectangle's corner-radius handle, on the top edge turned with the node. */
export function radiusHandlePoint(node: BoardNode, viewport: Viewport = editor.viewport): Point {
    const onEdge = { x: node.x + effectiveCornerRadius(node), y: node.y };
    return worldToScreen(rotatePoint(onEdge, boxCentre(node), rotationOf(node)), viewport);
}

/** The box around the selected nodes other than voice notes (unrotated boxes), or null. */
export function selectionBounds(state: EditorState = editor): Box | null {
    const chosen = state.nodes.filter((node) => state.selectedIds.has(node.id) && node.type !== "voice");
    const bounds = boundsOf(chosen);
    return (
        bounds && {
            x: bounds.x,
            y: bounds.y,
            width: bounds.right - bounds.x,
            height: bounds.bottom - bounds.y,
        }
    );
}

/** Screen pixels drawn beyond each canvas edge, so that a pan starts with everything near in place. */
export const CULL_MARGIN = 600;

/** The part of the board painted for a canvas of `width` × `height` page pixels, in board units. */
export function visibleRegion(viewport: Viewport, width: number, height: number): Box {
    const margin = CULL_MARGIN / viewport.zoom;
    return {
        x: viewport.x - margin,
        y: viewport.y - margin,
        width: width / viewport.zoom + 2 * margin,
        height: height / viewport.zoom + 2 * margin,
    };
}

/** Strict overlap of two boxes: boxes that only touch do not overlap; missing coordinates never do. */
export function overlaps(box: Box, region: Box): boolean {
    return (
        hasFiniteBox(box) &&
        box.x < region.x + region.width &&
        box.x + box.width > region.x &&
        box.y < region.y + region.height &&
        box.y + box.height > region.y
    );
}

/** The smallest box holding both boxes. */
export function unionBox(a: Box, b: Box): Box {
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    return {
        x,
        y,
        width: Math.max(a.x + a.width, b.x + b.width) - x,
        height: Math.max(a.y + a.height, b.y + b.height) - y,
    };
}
