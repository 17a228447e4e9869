// The arithmetic of artboard operations, free of the page: where a new artboard goes, the order after
// a card is dropped on another, and the grid that arranging lays the artboards out in.
import { sortedArtboards } from "../board/order";
import type { Artboard, Point } from "../board/types";

/** Room left between a new artboard and the last one, and between the cells of an arranged grid. */
export const NEW_ARTBOARD_GAP = 120;
export const GRID_GAP_X = 120;
export const GRID_GAP_Y = 110;

/**
 * The top-left corner of a new artboard of `size`: right of the artboard last in display order and
 * top-aligned with it, or, on a board without artboards, centred on `viewCentre` (the board point
 * under the window's centre).
 */
export function newArtboardOrigin(
    artboards: readonly Artboard[],
    size: { width: number; height: number },
    viewCentre: Point,
): Point {
    const last = sortedArtboards(artboards).at(-1);
    if (last) {
        return { x: last.x + last.width + NEW_ARTBOARD_GAP, y: last.y };
    }
    return { x: viewCentre.x - size.width / 2, y: viewCentre.y - size.height / 2 };
}

/**
 * The ids in their new order after the card `dragged` is dropped on the card `target`: `dragged`
 * leaves its place and takes `target`'s position in the shortened list, so a card dragged down lands
 * after its target and one dragged up before it. Null when nothing moves.
 */
export function reorderedIds(ids: readonly string[], dragged: string, target: string): string[] | null {
    if (!dragged || !target || dragged === target) {
        return null;
    }
    const from = ids.indexOf(dragged);
    const to = ids.indexOf(target);
    if (from < 0 || to < 0) {
        return null;
    }
    const next = ids.filter((id) => id !== dragged);
    next.splice(to, 0, dragged);
    return next;
}

/** The number of grid columns the arrange button uses for `count` artboards. */
export function arrangeColumns(count: number): number {
    return Math.max(1, Math.ceil(Math.sqrt(count)));
}

/**
 * The new top-left corners of `artboards` (in display order) laid out in `columns` columns: cells as
 * large as the largest artboard plus the gaps, starting at the smallest x and smallest y of them all.
 * Each artboard sits at the top-left of its cell and keeps its size.
 */
export function gridOrigins(artboards: readonly Artboard[], columns: number): Point[] {
    if (artboards.length === 0) {
        return [];
    }
    const c = Math.max(1, Math.floor(columns) || 1);
    const x0 = Math.min(...artboards.map((artboard) => artboard.x));
    const y0 = Math.min(...artboards.map((artboard) => artboard.y));
    const cellWidth = Math.max(...artboards.map((artboard) => artboard.width));
    const cellHeight = Math.max(...artboards.map((artboard) => artboard.height));
    return artboards.map((_, k) => ({
        x: x0 + (k % c) * (cellWidth + GRID_GAP_X),
        y: y0 + Math.floor(k / c) * (cellHeight + GRID_GAP_Y),
    }));
}
