// The plain blocks a card's thumbnail shows for its artboard's members until the thumbnail is
// painted: where each member sits, in percent of the frame.
import type { Artboard, BoardNode } from "../board/types";

/** At most this many members are drawn as blocks; the rest would be too small to tell apart. */
export const MAX_THUMB_BLOCKS = 18;

export interface ThumbBlock {
    type: string;
    style: Partial<
        Record<
            | "left"
            | "top"
            | "width"
            | "height"
            | "backgroundColor"
            | "borderWidth"
            | "borderStyle"
            | "borderColor"
            | "borderRadius",
            string
        >
    >;
}

function clamp(value: number, low: number, high: number): number {
    return Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : low;
}

function percent(value: number): string {
    return `${Number(value.toFixed(3))}%`;
}

function colourOr(value: unknown, fallback: string): string {
    return typeof value === "string" && value !== "" && value !== "none" ? value : fallback;
}

/**
 * The blocks of the first members by `zIndex` (equal values keep their stored order): position and
 * size relative to the artboard, kept inside it, with a width and height of at least 1.5 %. Shapes
 * take their own fill and outline, ellipses are round.
 */
export function thumbBlocks(artboard: Artboard, members: readonly BoardNode[]): ThumbBlock[] {
    const byStacking = members
        .map((node, index) => ({ node, index }))
        .sort((a, b) => (Number(a.node.zIndex) || 0) - (Number(b.node.zIndex) || 0) || a.index - b.index)
        .slice(0, MAX_THUMB_BLOCKS);
    return byStacking.map(({ node }) => {
        const style: ThumbBlock["style"] = {
            left: percent(clamp(((node.x - artboard.x) / artboard.width) * 100, 0, 100)),
            top: percent(clamp(((node.y - artboard.y) / artboard.height) * 100, 0, 100)),
            width: percent(clamp((node.width / artboard.width) * 100, 1.5, 100)),
            height: percent(clamp((node.height / artboard.height) * 100, 1.5, 100)),
        };
        if (node.type === "shape") {
            // Colours come from the board file: only colour properties take them, so a value such as
            // url(…) is dropped instead of fetching something.
            style.backgroundColor = colourOr(node.fill, "transparent");
            style.borderWidth = "1px";
            style.borderStyle = "solid";
            style.borderColor = colourOr(node.stroke, "rgba(11, 11, 14, 0.12)");
            if (node.shape === "ellipse") {
                style.borderRadius = "50%";
            }
        }
        return { type: String(node.type), style };
    });
}
