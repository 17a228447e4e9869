// The one painter of every node kind, shared by the screen canvas and the off-screen pictures
// (export and board thumbnail). What differs between the two is carried by a `NodeLook`, so a
// node reads the same everywhere except where the screen needs editing aids.
import { UI_FONT_FAMILY } from "../board/presets";
import type { BoardNode, EditorState } from "../board/types";
import { drawFileCard, screenFileCardLook, type FileCardLook } from "./file_card";
import { boxCentre, rotationOf } from "./geometry";
import { shapeFill, storedStrokeWidth, traceShapePath } from "./paths";
import { pictureToDraw, type Picture } from "./pictures";
import { drawTextNode } from "./text";
import { paintVoiceCard } from "../voice/card";

export type NodePainter = (context: CanvasRenderingContext2D, node: BoardNode, state: EditorState) => void;

const PICTURE_PLACEHOLDER = "#ebe6dc";
const LOADING_LABEL_COLOUR = "#687076";

/** What the screen and the off-screen pictures paint differently. */
export interface NodeLook {
    /**
     * Outline widths are divided by it: the zoom on screen, so that outlines keep their screen
     * thickness, and 1 off screen, where they are board units.
     */
    outlineScale: number;
    /** A shape's outline colour and width (before the scale) when the node has none. */
    defaultStroke: string;
    defaultStrokeWidth: number;
    /**
     * The picture to draw for a picture asset shown `pixels` device pixels along its longest side;
     * undefined while it loads, "failed" when it cannot be decoded.
     */
    pictureOf(assetId: string | undefined, pixels: number): Picture | "failed" | undefined;
    /** Whether a picture still loading is labelled "加载中". */
    loadingLabel: boolean;
    /** Whether an empty text box shows its placeholder. */
    textPlaceholder: boolean;
    /** Whether the text box open in the text editor is left to the editor. */
    skipEditedText: boolean;
    fileCard: FileCardLook;
    /** The voice-note painter, inside the node's transform; voice notes are not painted without one. */
    voiceCard: NodePainter | null;
}

/** The look of the screen canvas at `zoom`. */
export function screenNodeLook(zoom: number): NodeLook {
    return {
        outlineScale: zoom,
        defaultStroke: "#94A3B8",
        defaultStrokeWidth: 1.25,
        pictureOf: pictureToDraw,
        loadingLabel: true,
        textPlaceholder: true,
        skipEditedText: true,
        fileCard: screenFileCardLook(zoom),
        voiceCard: paintVoiceCard,
    };
}

/**
 * Paints one node in board space in `look`, with its opacity and rotation. Styles are left to the
 * next node instead of being saved and restored (a save and restore costs more than most nodes);
 * the alpha stays set. A turned node puts the transform back to `base`; pass null when the caller
 * restores the context itself.
 */
export function paintBoardNode(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState,
    look: NodeLook,
    base: DOMMatrix | null,
): void {
    context.globalAlpha =
        typeof node.opacity === "number" && Number.isFinite(node.opacity) ? node.opacity : 1;
    const rotation = rotationOf(node);
    if (rotation !== 0) {
        const centre = boxCentre(node);
        context.translate(centre.x, centre.y);
        context.rotate(rotation);
        context.translate(-centre.x, -centre.y);
    }
    switch (node.type) {
        case "image":
            paintPicture(context, node, look);
            break;
        case "text":
            if (!(look.skipEditedText && state.editingTextId === node.id)) {
                drawTextNode(context, node, Math.max(1, 1.5 / look.outlineScale), {
                    placeholder: look.textPlaceholder,
                });
            }
            break;
        case "shape":
            paintShape(context, node, look);
            break;
        case "document":
            drawFileCard(
                context,
                node,
                node.assetId === undefined ? undefined : state.assets.get(node.assetId),
                look.fileCard,
            );
            break;
        case "voice":
            paintVoice(context, node, state, look.voiceCard);
            break;
        default:
            // Unknown kinds stay on the board but have no look.
            break;
    }
    if (rotation !== 0 && base) {
        context.setTransform(base);
    }
}

/** The voice-note painter draws with its own styles; it gets a context it may change freely. */
function paintVoice(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState,
    painter: NodePainter | null,
): void {
    if (painter) {
        context.save();
        painter(context, node, state);
        context.restore();
    }
}

/** How many device pixels the node's longest side covers under the context's transform. */
function shownPixels(context: CanvasRenderingContext2D, node: BoardNode): number {
    const { a, b, c, d } = context.getTransform();
    const scale = Math.max(Math.hypot(a, b), Math.hypot(c, d));
    return Math.max(node.width, node.height) * scale;
}

function paintPicture(context: CanvasRenderingContext2D, node: BoardNode, look: NodeLook): void {
    context.fillStyle = PICTURE_PLACEHOLDER;
    context.fillRect(node.x, node.y, node.width, node.height);
    const picture = look.pictureOf(node.assetId, shownPixels(context, node));
    if (picture === "failed") {
        // A picture that cannot be decoded stays the plain box.
        return;
    }
    if (picture) {
        context.drawImage(picture, node.x, node.y, node.width, node.height);
        return;
    }
    if (!look.loadingLabel) {
        return;
    }
    const scale = look.outlineScale;
    context.fillStyle = LOADING_LABEL_COLOUR;
    context.font = `400 ${14 / scale}px ${UI_FONT_FAMILY}`;
    context.textAlign = "left";
    context.textBaseline = "alphabetic";
    context.fillText("加载中", node.x + 14 / scale, node.y + 28 / scale);
}

function paintShape(context: CanvasRenderingContext2D, node: BoardNode, look: NodeLook): void {
    traceShapePath(context, node);
    const fill = shapeFill(node);
    if (fill) {
        context.fillStyle = fill;
        context.fill();
    }
    if (node.stroke !== "none") {
        context.strokeStyle = node.stroke || look.defaultStroke;
        context.lineWidth = (storedStrokeWidth(node) ?? look.defaultStrokeWidth) / look.outlineScale;
        context.stroke();
    }
}
