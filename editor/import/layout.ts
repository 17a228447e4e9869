// Where the files of one import go: a grid of ceil(√n) columns from the drop point, each picture
// fitted into 260 units and never smaller than 80 on a side.
import type { Point } from "../board/types";

export const PICTURE_FIT_BOX = 260;
export const MINIMUM_CARD_SIDE = 80;
export const FILE_CARD_SIZE = { width: 164, height: 204 } as const;
export const GRID_GAP = 34;

/** Rounds to the nearest integer, halves up. */
function roundHalfUp(value: number): number {
    return Math.floor(value + 0.5);
}

/** The size a picture of `width` × `height` pixels is placed at. */
export function placedPictureSize(width: number, height: number): { width: number; height: number } {
    const scale = Math.min(1, PICTURE_FIT_BOX / Math.max(width, height));
    return {
        width: Math.max(MINIMUM_CARD_SIDE, roundHalfUp(width * scale)),
        height: Math.max(MINIMUM_CARD_SIDE, roundHalfUp(height * scale)),
    };
}

/** The column and row of file `index` of `count`. */
export function gridCell(index: number, count: number): { column: number; row: number } {
    const columns = Math.max(1, Math.ceil(Math.sqrt(count)));
    return { column: index % columns, row: Math.floor(index / columns) };
}

/** The top-left corner of a node of `size` in `cell`: each cell is offset by the node's own size. */
export function cellPosition(
    at: Point,
    cell: { column: number; row: number },
    size: { width: number; height: number },
): Point {
    return {
        x: at.x + cell.column * (size.width + GRID_GAP),
        y: at.y + cell.row * (size.height + GRID_GAP),
    };
}
