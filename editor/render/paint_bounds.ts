// Where a node's paint can reach on the board: its box, widened by what is drawn outside it (an
// outline's half width and mitred corners, text that runs past the box, the loading label of a
// small picture) and turned with the node. Used to find what a change leaves to repaint, so it must
// never be smaller than what the painter draws; being a little larger only costs a few pixels.
import type { BoardNode, Box } from "../board/types";
import { boxCentre, rotatePoint, rotationOf, unionBox } from "./geometry";
import { storedStrokeWidth } from "./paths";
import { LINE_STEP, layoutText } from "./text";

/** Edge smoothing reaches about a device pixel past the shape: two screen pixels cover any ratio. */
const SMOOTHING_PIXELS = 2;
/** Canvas outlines are mitred with the default limit of 10: a corner reaches 5 widths out. */
const MITRE_REACH = 5;

/** The text extents measured, by node, with the fields they were measured from. */
const textExtents = new WeakMap<BoardNode, { fields: unknown[]; extent: Box }>();

function textFields(node: BoardNode, fonts: number): unknown[] {
    return [
        node.text,
        node.fontSize,
        node.fontFamily,
        node.fontWeight,
        node.fontStyle,
        node.padding,
        node.align,
        node.width,
        fonts,
    ];
}

/**
 * The text's extent relative to the box's top-left corner: the lines are measured again only when
 * the text, its font, the box's width or its padding changed, wherever the box moved.
 */
function textExtent(context: CanvasRenderingContext2D, node: BoardNode, fonts: number): Box {
    const fields = textFields(node, fonts);
    const known = textExtents.get(node);
    if (known && known.fields.every((value, index) => value === fields[index])) {
        return known.extent;
    }
    context.save();
    const layout = layoutText(context, { ...node, x: 0, y: 0 });
    let widest = 0;
    for (const line of layout.lines) {
        widest = Math.max(widest, context.measureText(line).width);
    }
    context.restore();
    const left =
        layout.align === "center"
            ? layout.anchorX - widest / 2
            : layout.align === "right"
              ? layout.anchorX - widest
              : layout.anchorX;
    // Slanted and tall glyphs reach past their advance and their line: a font size covers both.
    const extent: Box = {
        x: left - layout.size,
        y: -layout.size,
        width: widest + 2 * layout.size,
        height: layout.padding + layout.lines.length * layout.size * LINE_STEP + 2 * layout.size,
    };
    textExtents.set(node, { fields, extent });
    return extent;
}

/**
 * The board box a node's paint stays inside at `zoom` on screen; `context` measures text and
 * `fonts` names the fonts loaded so far. Null for a node without a finite box (never painted).
 */
export function paintBounds(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    zoom: number,
    fonts: number,
): Box | null {
    const { x, y, width, height } = node;
    if (![x, y, width, height].every(Number.isFinite)) {
        return null;
    }
    let box: Box = { x, y, width, height };
    let reach = SMOOTHING_PIXELS / zoom;
    switch (node.type) {
        case "shape":
            if (node.stroke !== "none") {
                // Outline widths are screen pixels, whatever the zoom.
                reach += (MITRE_REACH * (storedStrokeWidth(node) ?? 1.25)) / zoom;
            }
            break;
        case "text": {
            const extent = textExtent(context, node, fonts);
            box = unionBox(box, {
                x: x + extent.x,
                y: y + extent.y,
                width: extent.width,
                height: extent.height,
            });
            // The underline is 1.5 screen pixels wide, and never thinner than a board unit.
            reach += Math.max(1, 1.5 / zoom);
            break;
        }
        case "image":
            // "加载中" sits 14 pixels in and 28 down, at 14 pixels, whatever the box's size.
            box = unionBox(box, { x, y, width: 80 / zoom, height: 40 / zoom });
            break;
        default:
            // File cards and voice notes draw inside their box with hairline outlines.
            reach += 4 / zoom;
            break;
    }
    box = {
        x: box.x - reach,
        y: box.y - reach,
        width: box.width + 2 * reach,
        height: box.height + 2 * reach,
    };
    if (rotationOf(node) === 0) {
        return box;
    }
    // The widened box's corners turned with the node about the node's own centre.
    const centre = boxCentre(node);
    const angle = rotationOf(node);
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    for (const [cx, cy] of [
        [box.x, box.y],
        [box.x + box.width, box.y],
        [box.x + box.width, box.y + box.height],
        [box.x, box.y + box.height],
    ] as const) {
        const corner = rotatePoint({ x: cx, y: cy }, centre, angle);
        left = Math.min(left, corner.x);
        top = Math.min(top, corner.y);
        right = Math.max(right, corner.x);
        bottom = Math.max(bottom, corner.y);
    }
    return { x: left, y: top, width: right - left, height: bottom - top };
}
