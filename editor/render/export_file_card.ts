import { editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import { drawFileCard, type FileCardLook } from "./file_card";

/**
 * The file card off screen: the outline is one board unit wide, the icon colour is looked up with
 * the four-letter badge (so SKETCH, PAGES and NUMBERS take the default colour), names are cut with
 * "...", and there is no size line.
 */
export const EXPORT_FILE_CARD_LOOK: FileCardLook = {
    outlineWidth: 1,
    foldColor: "rgba(255,255,255,0.34)",
    colourBy: "badge",
    badgeColor: "#fff",
    badgeMinSize: 10,
    nameColor: "rgba(24, 24, 27, 0.82)",
    nameMinSize: 10,
    ellipsis: "...",
    sizeLine: false,
    missingAsset: "name",
};

/** Paints a file card off screen (export and thumbnail), all sizes in board units. */
export function paintExportFileCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState = editor,
): void {
    const asset = node.assetId === undefined ? undefined : state.assets.get(node.assetId);
    drawFileCard(context, node, asset, EXPORT_FILE_CARD_LOOK);
}
