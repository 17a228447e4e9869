// The board thumbnail: a 480 × 300 JPEG of the board's most telling content, kept with the
// signature of the board it was drawn from so that an unchanged board is not drawn twice.
import { boundsOf } from "../board/geometry";
import { compareStacking, sortedArtboards } from "../board/order";
import { editor } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { isPictureReady, onPictureSettled, waitForPicture } from "./pictures";
import { paintExportNode, rasterizeArtboard } from "./rasterize";

export const THUMBNAIL_WIDTH = 480;
export const THUMBNAIL_HEIGHT = 300;
const THUMBNAIL_BACKGROUND = "#FAFAF7";
const LOOSE_MARGIN = 24;
const JPEG_QUALITY = 0.8;

/** What the thumbnail shows. */
export type ThumbnailContent =
    | { kind: "artboard"; artboard: Artboard; nodes: BoardNode[] }
    | { kind: "loose"; nodes: BoardNode[] }
    | { kind: "nothing" };

/** Nodes that make a thumbnail worth looking at: any picture, shape, file or voice note, and non-blank text. */
export function countsForThumbnail(node: BoardNode): boolean {
    switch (node.type) {
        case "text":
            return typeof node.text === "string" && node.text.trim() !== "";
        case "image":
        case "shape":
        case "document":
        case "voice":
            return true;
        default:
            return false;
    }
}

/**
 * The first artboard in display order that holds counting nodes; else all counting nodes as laid
 * out on the board (loose nodes win over an empty artboard); else the first artboard, empty.
 */
export function thumbnailContent(state: EditorState = editor): ThumbnailContent {
    const artboards = sortedArtboards(state.artboards);
    const counting = state.nodes.filter(countsForThumbnail);
    for (const artboard of artboards) {
        const members = counting.filter((node) => node.parentArtboardId === artboard.id);
        if (members.length > 0) {
            return { kind: "artboard", artboard, nodes: members.sort(compareStacking) };
        }
    }
    if (counting.length > 0) {
        return { kind: "loose", nodes: counting.sort(compareStacking) };
    }
    const first = artboards[0];
    return first ? { kind: "artboard", artboard: first, nodes: [] } : { kind: "nothing" };
}

/** A stored value as signature text; missing values are empty. */
function field(value: unknown): string {
    if (value === undefined || value === null) {
        return "";
    }
    if (typeof value === "string") {
        return value;
    }
    return typeof value === "number" || typeof value === "boolean" ? String(value) : JSON.stringify(value);
}

/** A stored count as signature text; missing counts are 0. */
function countOr0(value: unknown): string {
    return value === undefined || value === null ? "0" : field(value);
}

/**
 * The signature of what a thumbnail depends on: artboards in display order and nodes in stacking
 * order with their rounded boxes, their content fields and whether their picture is ready.
 */
export function thumbnailSignature(
    state: EditorState = editor,
    pictureReady: (assetId: string | undefined) => boolean = isPictureReady,
): string {
    const artboards = sortedArtboards(state.artboards).map((artboard) =>
        [
            artboard.id,
            countOr0(artboard.order),
            Math.round(artboard.x),
            Math.round(artboard.y),
            Math.round(artboard.width),
            Math.round(artboard.height),
            field(artboard.background),
            field(artboard.backgroundPreset),
            field(artboard.preset),
        ].join(":"),
    );
    const nodes = [...state.nodes].sort(compareStacking).map((node) => {
        const asset = node.assetId === undefined ? undefined : state.assets.get(node.assetId);
        return [
            node.id,
            field(node.type),
            field(node.parentArtboardId),
            Math.round(node.x),
            Math.round(node.y),
            Math.round(node.width),
            Math.round(node.height),
            countOr0(node.zIndex),
            field(node.text),
            field(node.fill),
            field(node.stroke),
            field(node.shape),
            field(node.assetId),
            field(asset?.name),
            countOr0(asset?.fileSize),
            node.type === "image" && pictureReady(node.assetId) ? "ready" : "pending",
        ].join(":");
    });
    return `${artboards.join("|")}::${nodes.join("|")}`;
}

let cached: { signature: string; dataUrl: string } | null = null;

/** Forgets the cached thumbnail, so the next one is drawn afresh. */
export function dropThumbnailCache(): void {
    cached = null;
}

// A picture that finishes loading or fails changes what the thumbnail would show.
onPictureSettled(dropThumbnailCache);

function paintContent(
    context: CanvasRenderingContext2D,
    content: ThumbnailContent,
    state: EditorState,
): void {
    if (content.kind === "artboard") {
        const { artboard } = content;
        const bitmap = rasterizeArtboard(artboard, 1, state);
        if (bitmap.width === 0 || bitmap.height === 0) {
            return;
        }
        const scale = Math.min(THUMBNAIL_WIDTH / artboard.width, THUMBNAIL_HEIGHT / artboard.height);
        const width = artboard.width * scale;
        const height = artboard.height * scale;
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = "high";
        context.drawImage(
            bitmap,
            (THUMBNAIL_WIDTH - width) / 2,
            (THUMBNAIL_HEIGHT - height) / 2,
            width,
            height,
        );
        return;
    }
    if (content.kind === "loose") {
        const bounds = boundsOf(content.nodes);
        if (!bounds) {
            return;
        }
        const width = Math.max(1, bounds.right - bounds.x);
        const height = Math.max(1, bounds.bottom - bounds.y);
        const scale = Math.min(
            (THUMBNAIL_WIDTH - 2 * LOOSE_MARGIN) / width,
            (THUMBNAIL_HEIGHT - 2 * LOOSE_MARGIN) / height,
            1,
        );
        context.translate((THUMBNAIL_WIDTH - width * scale) / 2, (THUMBNAIL_HEIGHT - height * scale) / 2);
        context.scale(scale, scale);
        for (const node of content.nodes) {
            paintExportNode(context, node, bounds.x, bounds.y, state);
        }
    }
}

let thumbnailFailureLogged = false;

/**
 * The board's thumbnail as a JPEG data URL: the cached one when the board has not changed since,
 * else drawn afresh and cached. Null when it cannot be drawn (nothing is cached then).
 */
export function boardThumbnail(state: EditorState = editor): string | null {
    try {
        const signature = thumbnailSignature(state);
        if (cached && cached.signature === signature) {
            return cached.dataUrl;
        }
        const canvas = document.createElement("canvas");
        canvas.width = THUMBNAIL_WIDTH;
        canvas.height = THUMBNAIL_HEIGHT;
        const context = canvas.getContext("2d");
        if (!context) {
            throw new Error("no 2D context for the thumbnail");
        }
        context.fillStyle = THUMBNAIL_BACKGROUND;
        context.fillRect(0, 0, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
        paintContent(context, thumbnailContent(state), state);
        const dataUrl = canvas.toDataURL("image/jpeg", JPEG_QUALITY);
        if (!dataUrl.startsWith("data:image/jpeg;base64,")) {
            throw new Error("the page could not encode the thumbnail as JPEG");
        }
        cached = { signature, dataUrl };
        return dataUrl;
    } catch (error) {
        // Every save draws the thumbnail: a page that cannot draw one says so once, not at each save.
        if (!thumbnailFailureLogged) {
            thumbnailFailureLogged = true;
            console.error("thumbnail failed", error);
        }
        return null;
    }
}

/** Waits (each at most `timeout` ms) for the pictures of the thumbnail's content that are still loading. */
export async function waitForThumbnailPictures(timeout = 900, state: EditorState = editor): Promise<void> {
    const content = thumbnailContent(state);
    if (content.kind === "nothing") {
        return;
    }
    const waits: Promise<void>[] = [];
    for (const node of content.nodes) {
        if (node.type === "image" && node.assetId !== undefined && !isPictureReady(node.assetId)) {
            waits.push(waitForPicture(node.assetId, timeout));
        }
    }
    await Promise.all(waits);
}

/** The grid two thumbnails are compared on: each cell averages 10 × 10 pixels of the thumbnail. */
const COMPARE_WIDTH = THUMBNAIL_WIDTH / 10;
const COMPARE_HEIGHT = THUMBNAIL_HEIGHT / 10;
/**
 * How far (0 … 255) one channel of one cell may differ before two thumbnails count as different.
 * JPEG noise and a picture drawn from another decode level stay far below it; an empty picture box
 * where a picture now shows, or moved content, is far above it.
 */
const CELL_TOLERANCE = 24;

/** Whether two RGBA pixel grids of the same size differ anywhere by more than `tolerance`. */
export function pixelsDiffer(
    a: Uint8ClampedArray,
    b: Uint8ClampedArray,
    tolerance = CELL_TOLERANCE,
): boolean {
    if (a.length !== b.length) {
        return true;
    }
    for (let i = 0; i < a.length; i += 1) {
        if (Math.abs(a[i]! - b[i]!) > tolerance) {
            return true;
        }
    }
    return false;
}

/** A thumbnail shrunk to the comparison grid; null when it cannot be decoded. */
async function comparisonPixels(dataUrl: string): Promise<Uint8ClampedArray | null> {
    try {
        const image = new Image();
        image.src = dataUrl;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = COMPARE_WIDTH;
        canvas.height = COMPARE_HEIGHT;
        const context = canvas.getContext("2d", { willReadFrequently: true });
        if (!context) {
            return null;
        }
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = "high";
        context.drawImage(image, 0, 0, COMPARE_WIDTH, COMPARE_HEIGHT);
        return context.getImageData(0, 0, COMPARE_WIDTH, COMPARE_HEIGHT).data;
    } catch {
        return null;
    }
}

/**
 * Whether `drawn` shows the board visibly differently from `stored` (the file's thumbnail), so that
 * writing it is worth a write of the file. The two JPEGs are compared as pictures, not as bytes: the
 * same board drawn again may encode to other bytes.
 */
export async function thumbnailsDiffer(stored: string | null, drawn: string | null): Promise<boolean> {
    if (!drawn || drawn === stored) {
        return false;
    }
    if (!stored) {
        return true;
    }
    const [before, after] = await Promise.all([comparisonPixels(stored), comparisonPixels(drawn)]);
    return !before || !after || pixelsDiffer(before, after);
}
