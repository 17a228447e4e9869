// Painting a board away from the screen: one artboard into a bitmap for export, or any node into
// any context for the board thumbnail. No selection marks and no loading labels; outlines are
// sized in board units.
import { compareStacking } from "../board/order";
import { editor } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { drawArtboardBackground } from "../render/artboard";
import { boxCentre, rotationOf } from "../render/geometry";
import { renderHooks } from "../render/hooks";
import { shapeFill, storedStrokeWidth, traceShapePath } from "../render/paths";
import { isPictureReady, pictureFor } from "../render/pictures";
import { drawTextNode } from "../render/text";
import { paintExportFileCard } from "./export_file_card";

/**
 * Paints one node into `context`, shifted so that the board point (left, top) lands on the
 * context's origin.
 */
export function paintExportNode(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    left: number,
    top: number,
    state: EditorState = editor,
): void {
    context.save();
    context.globalAlpha =
        typeof node.opacity === "number" && Number.isFinite(node.opacity) ? node.opacity : 1;
    context.translate(-left, -top);
    const rotation = rotationOf(node);
    if (rotation !== 0) {
        const centre = boxCentre(node);
        context.translate(centre.x, centre.y);
        context.rotate(rotation);
        context.translate(-centre.x, -centre.y);
    }
    switch (node.type) {
        case "image": {
            context.fillStyle = "#ebe6dc";
            context.fillRect(node.x, node.y, node.width, node.height);
            const picture = pictureFor(node.assetId, state);
            if (isPictureReady(picture)) {
                context.drawImage(picture, node.x, node.y, node.width, node.height);
            }
            break;
        }
        case "text":
            // The placeholder of an empty box is an editing aid; it has no place in a picture.
            drawTextNode(context, node, 1.5, { placeholder: false });
            break;
        case "shape": {
            traceShapePath(context, node);
            const fill = shapeFill(node);
            if (fill) {
                context.fillStyle = fill;
                context.fill();
            }
            if (node.stroke !== "none") {
                context.strokeStyle = node.stroke || "#111827";
                context.lineWidth = storedStrokeWidth(node) ?? 2;
                context.stroke();
            }
            break;
        }
        case "document":
            paintExportFileCard(context, node, state);
            break;
        case "voice":
            renderHooks.paintExportVoiceCard?.(context, node);
            break;
        default:
            break;
    }
    context.restore();
}

/** The nodes that belong to an artboard, in stacking order. */
export function artboardMembers(artboard: Artboard, state: EditorState = editor): BoardNode[] {
    return state.nodes
        .filter((node) => node.parentArtboardId === artboard.id && node.type !== "artboard")
        .sort(compareStacking);
}

/**
 * A new canvas of the artboard's size times `scale` (whole pixels) with the artboard and its own
 * nodes painted on it; parts of nodes beyond the frame are cut off by the canvas edge.
 */
export function rasterizeArtboard(
    artboard: Artboard,
    scale = 2,
    state: EditorState = editor,
): HTMLCanvasElement {
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(0, Math.trunc(artboard.width * scale)) || 0;
    canvas.height = Math.max(0, Math.trunc(artboard.height * scale)) || 0;
    const context = canvas.getContext("2d");
    if (!context) {
        throw new Error(`cannot paint an artboard of ${canvas.width} × ${canvas.height} pixels`);
    }
    context.scale(scale, scale);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    drawArtboardBackground(context, artboard, 0, 0);
    for (const node of artboardMembers(artboard, state)) {
        paintExportNode(context, node, artboard.x, artboard.y, state);
    }
    return canvas;
}
