import { UI_FONT_FAMILY } from "../board/presets";
import { editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import {
    fileCardExtension,
    fileCardName,
    fileIconBox,
    fileTypeColor,
    fillFileIcon,
    fitWithEllipsis,
    leadingCharacters,
} from "../render/file_card";
import { roundRectPath } from "../render/paths";

function clamp(value: number, low: number, high: number): number {
    return Math.min(high, Math.max(low, value));
}

/**
 * Paints a file card off screen, all sizes in board units. Unlike the screen card, the badge
 * colour is looked up with the four-letter badge text (so SKETCH, PAGES and NUMBERS take the
 * default colour), and there is no size line.
 */
export function paintExportFileCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState = editor,
): void {
    const asset = node.assetId === undefined ? undefined : state.assets.get(node.assetId);
    const { x, y, width: w, height: h } = node;
    const name = fileCardName(asset);
    const badge = leadingCharacters(fileCardExtension(asset), 4);

    context.beginPath();
    roundRectPath(context, x, y, w, h, Math.min(14, 0.08 * w));
    context.fillStyle = "#fffefa";
    context.fill();
    context.strokeStyle = "rgba(24, 24, 27, 0.14)";
    context.lineWidth = 1;
    context.stroke();

    const icon = fileIconBox(x, y, w, h);
    fillFileIcon(context, icon, fileTypeColor(badge), "rgba(255,255,255,0.34)");

    context.fillStyle = "#fff";
    context.font = `800 ${clamp(0.24 * icon.size, 10, 14)}px ${UI_FONT_FAMILY}`;
    context.textAlign = "center";
    context.textBaseline = "middle";
    context.fillText(badge, icon.left + icon.size / 2, icon.top + 0.62 * icon.height);

    context.fillStyle = "rgba(24, 24, 27, 0.82)";
    context.font = `650 ${clamp(0.075 * w, 10, 13)}px ${UI_FONT_FAMILY}`;
    context.textBaseline = "top";
    // A name that fits is written whole; only a longer one is cut and ends in "...".
    context.fillText(fitWithEllipsis(context, name, w - 24, "..."), x + w / 2, y + 0.62 * h);
}
