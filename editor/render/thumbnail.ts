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
