// Laying out two or more selected pictures: in a row, in a column, in a grid, or as justified rows
// that fill the pictures' bounds ("canvas"). Pure: it answers the new boxes and changes nothing.
import { boundsOf } from "../board/geometry";
import type { BoardNode, Box } from "../board/types";

export type ArrangeLayout = "horizontal" | "vertical" | "grid" | "canvas";

export const ARRANGE_LAYOUTS: readonly ArrangeLayout[] = ["horizontal", "vertical", "grid", "canvas"];

/** The space between arranged pictures, in board units. */
export const ARRANGE_GAP = 24;

export function isArrangeLayout(value: unknown): value is ArrangeLayout {
    return typeof value === "string" && (ARRANGE_LAYOUTS as readonly string[]).includes(value);
}

/** The selected pictures (no other kind counts), sorted by `y` and then `x`. */
export function selectedPictures(nodes: readonly BoardNode[], selectedIds: ReadonlySet<string>): BoardNode[] {
    return nodes
        .filter((node) => node.type === "image" && selectedIds.has(node.id))
        .sort((a, b) => a.y - b.y || a.x - b.x);
}

/**
 * The new box of each picture of `pictures` (already in the selection's order), by id. Nothing for
 * fewer than two pictures.
 */
export function arrangeLayout(
    pictures: readonly (Box & { id: string })[],
    layout: ArrangeLayout,
): Map<string, Box> {
    const boxes = new Map<string, Box>();
    const bounds = boundsOf(pictures);
    if (pictures.length < 2 || !bounds) {
        return boxes;
    }
    const b = { x: bounds.x, y: bounds.y, width: bounds.right - bounds.x, height: bounds.bottom - bounds.y };
    const g = ARRANGE_GAP;
    const keep = (picture: Box & { id: string }, x: number, y: number): void => {
        boxes.set(picture.id, {
            x: Math.round(x),
            y: Math.round(y),
            width: picture.width,
            height: picture.height,
        });
    };
    switch (layout) {
        case "horizontal": {
            let cursor = b.x;
            for (const picture of [...pictures].sort((p, q) => p.x - q.x)) {
                keep(picture, cursor, b.y);
                cursor += picture.width + g;
            }
            break;
        }
        case "vertical": {
            let cursor = b.y;
            for (const picture of [...pictures].sort((p, q) => p.y - q.y)) {
                keep(picture, b.x, cursor);
                cursor += picture.height + g;
            }
            break;
        }
        case "grid": {
            const columns = Math.max(1, Math.ceil(Math.sqrt(pictures.length)));
            let x = b.x;
            let y = b.y;
            let rowHeight = 0;
            pictures.forEach((picture, index) => {
                if (index > 0 && index % columns === 0) {
                    x = b.x;
                    y += rowHeight + g;
                    rowHeight = 0;
                }
                keep(picture, x, y);
                x += picture.width + g;
                rowHeight = Math.max(rowHeight, picture.height);
            });
            break;
        }
        case "canvas":
            justifiedRows(pictures, b, boxes);
            break;
        default: {
            const never: never = layout;
            return never;
        }
    }
    return boxes;
}

/** Rows of pictures scaled to one height each, every row filling the bounds' width. */
function justifiedRows(pictures: readonly (Box & { id: string })[], b: Box, boxes: Map<string, Box>): void {
    const g = ARRANGE_GAP;
    const width = Math.max(b.width, 240);
    const height = Math.max(b.height, 160);
    const ratios = pictures.map((picture) => picture.width / Math.max(1, picture.height));
    const ratioSum = ratios.reduce((sum, ratio) => sum + ratio, 0);
    const rowsWanted = Math.max(1, Math.round(Math.sqrt((ratioSum * height) / width)));
    const rowHeight = Math.max(80, (height - (rowsWanted - 1) * g) / rowsWanted);

    const rows: { members: number[]; ratioSum: number }[] = [];
    let row: { members: number[]; ratioSum: number } = { members: [], ratioSum: 0 };
    ratios.forEach((ratio, index) => {
        const tooWide = (row.ratioSum + ratio) * rowHeight + row.members.length * g > 1.08 * width;
        if (row.members.length > 0 && tooWide) {
            rows.push(row);
            row = { members: [], ratioSum: 0 };
        }
        row.members.push(index);
        row.ratioSum += ratio;
    });
    rows.push(row);

    let y = b.y;
    rows.forEach((current, rowIndex) => {
        // A row of pictures without width has nothing to scale: it keeps the target row height.
        let v =
            current.ratioSum > 0 ? (width - (current.members.length - 1) * g) / current.ratioSum : rowHeight;
        if (rowIndex === rows.length - 1 && v > 1.4 * rowHeight) {
            v = rowHeight;
        }
        let x = b.x;
        for (const index of current.members) {
            const picture = pictures[index]!;
            const pictureWidth = Math.max(20, Math.round(ratios[index]! * v));
            boxes.set(picture.id, {
                x: Math.round(x),
                y: Math.round(y),
                width: pictureWidth,
                height: Math.max(20, Math.round(v)),
            });
            x += pictureWidth + g;
        }
        y += v + g;
    });
}
