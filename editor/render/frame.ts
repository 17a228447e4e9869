// One frame of the board canvas: dots, artboards, nodes in stacking order, then the selection marks
// in screen space. The board is painted again whenever something on it changed, culled to what is
// near the window; while nothing changes, frames copy it from its bitmap (scene_cache.ts).
import { comparePaintOrder, stackingOrder } from "../board/order";
import type { BoardNode, Box, EditorState, Point } from "../board/types";
import { paintArtboard } from "./artboard";
import {
    overlaps,
    radiusHandlePoint,
    rotatedCorners,
    rotationHandlePoint,
    selectionBounds,
    unionBox,
    visibleRegion,
} from "./geometry";
import { paintBoardNode, screenNodeLook, type NodeLook } from "./node_painter";
import { beginPictureFrame } from "./pictures";
import { paintBounds } from "./paint_bounds";
import {
    bitmapPlacement,
    changedNodes,
    loadedFontsVersion,
    memberCounts,
    recordScene,
    unchangedNodes,
    type SceneBitmap,
    type SceneRecord,
} from "./scene_cache";
import { worldToScreen } from "./viewport";

/** The canvas a frame is painted on: its size in page pixels and its pixel ratio. */
export interface FrameSize {
    width: number;
    height: number;
    pixelRatio: number;
}

export const CANVAS_BACKGROUND = "#FAFAF7";
const DOT_COLOUR = "rgba(11, 11, 11, 0.18)";
const OUTLINE = "rgba(11, 11, 11, 0.42)";
const TEXT_OUTLINE = "rgba(11, 11, 11, 0.16)";
const HANDLE_FILL = "#ffffff";
const HANDLE_OUTLINE = "rgba(11, 11, 11, 0.5)";

/**
 * Paints one frame of the board in `state` onto `context`; with `fromBitmap` false the board is
 * painted directly even when its bitmap could be copied.
 */
export function paintFrame(
    context: CanvasRenderingContext2D,
    state: EditorState,
    size: FrameSize,
    fromBitmap = true,
): void {
    const { viewport } = state;
    beginPictureFrame();
    context.setTransform(size.pixelRatio, 0, 0, size.pixelRatio, 0, 0);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    if ("textRendering" in context) {
        context.textRendering = "geometricPrecision";
    }
    const stacked = stackingOrder(state.nodes.filter((node) => node.type !== "artboard"));
    const region = visibleRegion(viewport, size.width, size.height);
    // The bitmap holds the dots too and covers the whole window: copying it replaces the clearing
    // and the dots, which cost more than anything else in a still frame.
    const fromNode = fromBitmap ? paintSceneFromBitmap(context, state, size, stacked) : -1;
    if (fromNode < 0) {
        context.clearRect(0, 0, size.width, size.height);
        drawBackgroundDots(context, state, size);
        paintScene(context, state, region, stacked, { artboards: true, from: 0 });
    } else if (fromNode < stacked.length) {
        paintScene(context, state, region, stacked, { artboards: false, from: fromNode });
    }
    paintSelectionOverlay(context, state);
    paintMarquee(context, state);
}

let sceneBitmap: SceneBitmap | null = null;
/** The board as the last frame that could not copy all of it left it. */
let lastScene: SceneRecord | null = null;

/**
 * Copies the artboards and the unchanged bottom of the node stack from the board's bitmap, making the
 * bitmap first when the frame before left that part of the board as it is now. Answers from which
 * node of `stacked` on the rest has to be painted over it, or -1 when the board has to be painted
 * directly.
 */
function paintSceneFromBitmap(
    context: CanvasRenderingContext2D,
    state: EditorState,
    size: FrameSize,
    stacked: readonly BoardNode[],
): number {
    let bitmap = sceneBitmap;
    if (bitmap && !repairSceneBitmap(bitmap, state, size, stacked)) {
        bitmap = null;
    }
    let placement =
        bitmap && unchangedNodes(bitmap.record, state, size, stacked) >= bitmap.painted
            ? bitmapPlacement(bitmap, state.viewport, size)
            : null;
    if (!placement || !bitmap) {
        sceneBitmap = null;
        const previous = lastScene;
        lastScene = recordScene(state, size, stacked);
        // Pictures arriving one level at a time do not make the board unsteady: the bitmap repairs them.
        const kept = previous ? unchangedNodes(previous, state, size, stacked, "any") : -1;
        // Nothing of the frame before is left, or too little of it to be worth a bitmap.
        if (kept < 0 || (kept < stacked.length && kept < MIN_KEPT_NODES)) {
            return -1;
        }
        bitmap = buildSceneBitmap(state, size, lastScene, kept);
        if (!bitmap) {
            return -1;
        }
        sceneBitmap = bitmap;
        placement = bitmapPlacement(bitmap, state.viewport, size);
        if (!placement) {
            return -1;
        }
    }
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.drawImage(bitmap.canvas, placement.x, placement.y);
    context.restore();
    return bitmap.painted;
}

/** A bitmap of fewer unchanged nodes than this (under a change) is not worth making. */
const MIN_KEPT_NODES = 64;

/** Makes the next frame paint the board directly, for those who look at the drawing calls. */
export function forgetSceneBitmap(): void {
    sceneBitmap = null;
    lastScene = null;
}

/** How far the bitmap reaches beyond the window on each side, as a share of the window's size. */
const BITMAP_MARGIN = 0.5;

const hiddenCanvases = new Map<string, HTMLCanvasElement>();

/**
 * A canvas of the page kept for `use`, hidden: text on a canvas outside the page is set in other
 * fallback fonts than on the board canvas. The board's bitmap is painted on one, its repairs on
 * another.
 */
function hiddenCanvas(use: "bitmap" | "repair"): HTMLCanvasElement {
    let canvas = hiddenCanvases.get(use);
    if (!canvas || !canvas.isConnected) {
        canvas = document.createElement("canvas");
        canvas.setAttribute("aria-hidden", "true");
        Object.assign(canvas.style, {
            position: "fixed",
            left: "0",
            top: "0",
            width: "1px",
            height: "1px",
            visibility: "hidden",
            pointerEvents: "none",
        });
        document.body.append(canvas);
        hiddenCanvases.set(use, canvas);
    }
    return canvas;
}

/** The settings every board painting starts from. */
function prepareContext(context: CanvasRenderingContext2D): void {
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    if ("textRendering" in context) {
        context.textRendering = "geometricPrecision";
    }
}

function buildSceneBitmap(
    state: EditorState,
    size: FrameSize,
    record: SceneRecord,
    painted: number,
): SceneBitmap | null {
    const ratio = size.pixelRatio;
    const marginX = Math.round(size.width * ratio * BITMAP_MARGIN);
    const marginY = Math.round(size.height * ratio * BITMAP_MARGIN);
    const canvas = hiddenCanvas("bitmap");
    canvas.width = Math.floor(size.width * ratio) + 2 * marginX;
    canvas.height = Math.floor(size.height * ratio) + 2 * marginY;
    const context = canvas.getContext("2d");
    if (!context) {
        return null;
    }
    prepareContext(context);
    const bitmap: SceneBitmap = {
        canvas,
        record,
        painted,
        viewport: { ...state.viewport },
        offsetX: -marginX,
        offsetY: -marginY,
    };
    paintOnBitmap(context, bitmap, state, size, record.nodes.slice(0, painted), bitmapRegion(bitmap, size));
    return bitmap;
}

/** The part of the board the bitmap shows, in board units. */
function bitmapRegion(bitmap: SceneBitmap, size: FrameSize, device?: Box): Box {
    const scale = bitmap.viewport.zoom * size.pixelRatio;
    const area = device ?? { x: 0, y: 0, width: bitmap.canvas.width, height: bitmap.canvas.height };
    return {
        x: bitmap.viewport.x + (area.x + bitmap.offsetX) / scale,
        y: bitmap.viewport.y + (area.y + bitmap.offsetY) / scale,
        width: area.width / scale,
        height: area.height / scale,
    };
}

/**
 * Paints the dots, the artboards and `nodes` of `region` onto the bitmap, as the window would show
 * them at the bitmap's view; `paints` tells which nodes reach into the region (all that overlap it
 * when not given).
 */
function paintOnBitmap(
    context: CanvasRenderingContext2D,
    bitmap: SceneBitmap,
    state: EditorState,
    size: FrameSize,
    nodes: readonly BoardNode[],
    region: Box,
    paints?: (node: BoardNode) => boolean,
    shift: { x: number; y: number } = { x: 0, y: 0 },
): void {
    const ratio = size.pixelRatio;
    const { viewport } = bitmap;
    const marginX = -bitmap.offsetX;
    const marginY = -bitmap.offsetY;
    const reach = { x: marginX / ratio, y: marginY / ratio };
    const shown = { ...state, viewport };
    // The dots under the board, where the window's would be: the bitmap's origin is a margin away.
    context.setTransform(ratio, 0, 0, ratio, shift.x, shift.y);
    drawBackgroundDots(
        context,
        {
            ...shown,
            viewport: {
                ...viewport,
                x: viewport.x - reach.x / viewport.zoom,
                y: viewport.y - reach.y / viewport.zoom,
            },
        },
        { width: bitmap.canvas.width / ratio, height: bitmap.canvas.height / ratio, pixelRatio: ratio },
    );
    context.setTransform(ratio, 0, 0, ratio, marginX + shift.x, marginY + shift.y);
    paintScene(context, shown, region, nodes, { artboards: true, from: 0, paints });
}

/** A repair covering more than this share of the bitmap costs about as much as painting it anew. */
const MAX_REPAIR_SHARE = 0.25;

/**
 * Brings a bitmap that holds the whole stack up to date where only nodes changed, by painting the
 * bitmap again under a clip to where those nodes were and are: a moved or restyled node costs its
 * own area, not the board. Answers false when the bitmap cannot be kept (then the board is painted
 * directly); true also when nothing needed repair or the bitmap holds only part of the stack.
 */
function repairSceneBitmap(
    bitmap: SceneBitmap,
    state: EditorState,
    size: FrameSize,
    stacked: readonly BoardNode[],
): boolean {
    const { record } = bitmap;
    if (bitmap.painted !== record.nodes.length) {
        return true;
    }
    const changed = changedNodes(record, state, size, stacked);
    if (!changed) {
        return unchangedNodes(record, state, size, stacked) >= bitmap.painted;
    }
    if (changed.length === 0) {
        return true;
    }
    const context = bitmap.canvas.getContext("2d");
    if (!context) {
        return false;
    }
    const { zoom } = bitmap.viewport;
    const fonts = loadedFontsVersion();
    const rects: Box[] = [];
    let area = 0;
    for (const node of changed) {
        const box = paintBounds(context, node, zoom, fonts);
        if (!box) {
            continue;
        }
        const rect = clampToBitmap(deviceRect(bitmap, size, box), bitmap);
        if (rect.width > 0 && rect.height > 0) {
            rects.push(rect);
            area += rect.width * rect.height;
        }
    }
    if (area > MAX_REPAIR_SHARE * bitmap.canvas.width * bitmap.canvas.height) {
        return false;
    }
    const repaired = recordScene(state, size, stacked);
    // Each rectangle is painted on a canvas of its own and copied in, rather than painted under a
    // clip: a path cut by a clip or by the canvas's edge is smoothed a little differently, and the
    // bitmap must hold the very pixels a new one would. So the canvas holds every node reaching into
    // the rectangle whole (within the bitmap), and only the rectangle is copied.
    const scratch = hiddenCanvas("repair");
    const reaches = stacked.map((node) => paintBounds(context, node, zoom, fonts));
    for (const rect of mergeNearRects(rects)) {
        const region = bitmapRegion(bitmap, size, rect);
        const painted = new Set<BoardNode>();
        let whole = rect;
        for (let i = 0; i < stacked.length; i += 1) {
            const node = stacked[i]!;
            const box = reaches[i];
            if (box && overlaps(box, region)) {
                painted.add(node);
                whole = unionBox(whole, deviceRect(bitmap, size, box));
            }
        }
        whole = clampToBitmap(whole, bitmap);
        if (scratch.width !== whole.width || scratch.height !== whole.height) {
            scratch.width = whole.width;
            scratch.height = whole.height;
        }
        const scratchContext = scratch.getContext("2d");
        if (!scratchContext) {
            return false;
        }
        prepareContext(scratchContext);
        paintOnBitmap(
            scratchContext,
            bitmap,
            state,
            size,
            stacked,
            bitmapRegion(bitmap, size, whole),
            (node) => painted.has(node),
            { x: -whole.x, y: -whole.y },
        );
        context.save();
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.globalAlpha = 1;
        context.drawImage(
            scratch,
            rect.x - whole.x,
            rect.y - whole.y,
            rect.width,
            rect.height,
            rect.x,
            rect.y,
            rect.width,
            rect.height,
        );
        context.restore();
    }
    bitmap.record = repaired;
    bitmap.painted = stacked.length;
    return true;
}

/** The whole device pixels of the bitmap that `box` of the board touches. */
function deviceRect(bitmap: SceneBitmap, size: FrameSize, box: Box): Box {
    const scale = bitmap.viewport.zoom * size.pixelRatio;
    const left = Math.floor((box.x - bitmap.viewport.x) * scale - bitmap.offsetX);
    const top = Math.floor((box.y - bitmap.viewport.y) * scale - bitmap.offsetY);
    const right = Math.ceil((box.x + box.width - bitmap.viewport.x) * scale - bitmap.offsetX);
    const bottom = Math.ceil((box.y + box.height - bitmap.viewport.y) * scale - bitmap.offsetY);
    return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The part of `rect` on the bitmap; its width or height is 0 or less when none is. */
function clampToBitmap(rect: Box, bitmap: SceneBitmap): Box {
    const left = Math.max(0, rect.x);
    const top = Math.max(0, rect.y);
    const right = Math.min(bitmap.canvas.width, rect.x + rect.width);
    const bottom = Math.min(bitmap.canvas.height, rect.y + rect.height);
    return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The rectangles with those that overlap, or lie so close that one pass over both costs little more,
 * joined into one.
 */
function mergeNearRects(rects: Box[]): Box[] {
    const merged = [...rects];
    for (let i = 0; i < merged.length; i += 1) {
        for (let j = i + 1; j < merged.length; j += 1) {
            const a = merged[i]!;
            const b = merged[j]!;
            const both = unionBox(a, b);
            if (both.width * both.height <= 1.5 * (a.width * a.height + b.width * b.height)) {
                merged[i] = both;
                merged.splice(j, 1);
                j = i;
            }
        }
    }
    return merged;
}

/** The artboards of `region`, in paint order, each labelled with its number of member nodes. */
function paintArtboards(context: CanvasRenderingContext2D, state: EditorState, region: Box): void {
    const members = memberCounts(state);
    const artboards = state.artboards
        .filter((artboard) => overlaps(artboard, region))
        .sort(comparePaintOrder);
    for (const artboard of artboards) {
        paintArtboard(
            context,
            artboard,
            state.viewport.zoom,
            members.get(artboard.id) ?? 0,
            artboard.id === state.selectedArtboardId,
        );
    }
}

/**
 * The artboards (with `artboards`), then the nodes of `stacked` from index `from` on, of `region` of
 * the board, under the board's transform.
 */
function paintScene(
    context: CanvasRenderingContext2D,
    state: EditorState,
    region: Box,
    stacked: readonly BoardNode[],
    part: { artboards: boolean; from: number; paints?: ((node: BoardNode) => boolean) | undefined },
): void {
    const { viewport } = state;
    const { zoom } = viewport;
    context.save();
    context.scale(zoom, zoom);
    context.translate(-viewport.x, -viewport.y);
    if (part.artboards) {
        paintArtboards(context, state, region);
    }
    // Nodes leave the context's state to the next one instead of saving and restoring it: a save
    // and restore per node costs more than painting most nodes. Each painter sets every style it
    // uses; only alpha and transform are put back.
    const base = context.getTransform();
    const look = screenNodeLook(zoom);
    for (let i = part.from; i < stacked.length; i += 1) {
        const node = stacked[i]!;
        if (part.paints ? part.paints(node) : overlaps(node, region)) {
            paintNode(context, node, state, base, look);
        }
    }
    context.globalAlpha = 1;
    context.restore();
}

/**
 * The dotted background over the whole canvas. Dots sit on board positions 22 units apart, but
 * never closer than 12 screen pixels; each is a small square of 1.3 to 2.2 pixels.
 */
export function drawBackgroundDots(
    context: CanvasRenderingContext2D,
    state: EditorState,
    size: FrameSize,
): void {
    const { x, y, zoom } = state.viewport;
    context.fillStyle = CANVAS_BACKGROUND;
    context.fillRect(0, 0, size.width, size.height);
    const spacing = Math.max(12, 22 * zoom);
    const side = Math.min(2.2, Math.max(1.3, zoom * 1.55));
    // JavaScript's remainder takes the sign of the dividend, so the first row may start above 0.
    const firstColumn = (-x * zoom) % spacing;
    const firstRow = (-y * zoom) % spacing;
    if (!Number.isFinite(firstColumn) || !Number.isFinite(firstRow)) {
        return;
    }
    if (fillDotsWithPattern(context, size, spacing, side, Math.round(firstColumn), Math.round(firstRow))) {
        return;
    }
    context.fillStyle = DOT_COLOUR;
    for (let column = firstColumn; column < size.width; column += spacing) {
        const left = Math.round(column) - side / 2;
        for (let row = firstRow; row < size.height; row += spacing) {
            context.fillRect(left, Math.round(row) - side / 2, side, side);
        }
    }
}

let dotTile: HTMLCanvasElement | null = null;
let dotRow: HTMLCanvasElement | null = null;

/**
 * Thousands of dots cost milliseconds one by one. When the spacing is a whole number of device
 * pixels the rounded dot positions repeat exactly, so one tile holding a dot at the same place
 * within the pixel grid, repeated over the canvas, paints the very same pixels.
 */
function fillDotsWithPattern(
    context: CanvasRenderingContext2D,
    size: FrameSize,
    spacing: number,
    side: number,
    column: number,
    row: number,
): boolean {
    const ratio = size.pixelRatio;
    const period = spacing * ratio;
    if (!Number.isInteger(spacing) || !Number.isInteger(period) || typeof document === "undefined") {
        return false;
    }
    dotTile ??= document.createElement("canvas");
    if (dotTile.width !== period || dotTile.height !== period) {
        dotTile.width = period;
        dotTile.height = period;
    }
    const tile = dotTile.getContext("2d");
    if (!tile) {
        return false;
    }
    const wrap = (value: number) => ((value % period) + period) % period;
    const left = wrap((column - side / 2) * ratio);
    const top = wrap((row - side / 2) * ratio);
    const extent = side * ratio;
    tile.clearRect(0, 0, period, period);
    tile.fillStyle = DOT_COLOUR;
    // A dot across the tile's edge comes back on the other side.
    for (const dx of left + extent > period ? [left, left - period] : [left]) {
        for (const dy of top + extent > period ? [top, top - period] : [top]) {
            tile.fillRect(dx, dy, extent, extent);
        }
    }
    const deviceWidth = Math.floor(size.width * ratio);
    const deviceHeight = Math.floor(size.height * ratio);
    // One row of tiles is filled with the pattern and then copied down the window: filling the whole
    // window with a pattern costs WebKit's software painter tens of milliseconds, copying rows a few.
    dotRow ??= document.createElement("canvas");
    if (dotRow.width !== deviceWidth || dotRow.height !== period) {
        dotRow.width = deviceWidth;
        dotRow.height = period;
    }
    const strip = dotRow.getContext("2d");
    const pattern = strip?.createPattern(dotTile, "repeat");
    if (!strip || !pattern) {
        return false;
    }
    strip.clearRect(0, 0, deviceWidth, period);
    strip.fillStyle = pattern;
    strip.fillRect(0, 0, deviceWidth, period);
    // Rows go where the context's transform puts the canvas's origin, in whole device pixels.
    const { e: originX, f: originY } = context.getTransform();
    context.save();
    context.setTransform(1, 0, 0, 1, originX, originY);
    for (let top = 0; top < deviceHeight; top += period) {
        context.drawImage(
            dotRow,
            0,
            0,
            deviceWidth,
            Math.min(period, deviceHeight - top),
            0,
            top,
            deviceWidth,
            Math.min(period, deviceHeight - top),
        );
    }
    context.restore();
    return true;
}

/**
 * Paints one node in board space with its opacity and rotation; `base` is the board-space
 * transform, put back after a turned node.
 */
export function paintNode(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState,
    base: DOMMatrix,
    look: NodeLook = screenNodeLook(state.viewport.zoom),
): void {
    paintBoardNode(context, node, state, look, base);
}

/** A screen coordinate on the pixel grid's centre line, for crisp one-pixel lines. */
function crisp(value: number): number {
    return Math.round(value) + 0.5;
}

function square(context: CanvasRenderingContext2D, centre: Point, side: number): void {
    const left = Math.round(centre.x - side / 2) + 0.5;
    const top = Math.round(centre.y - side / 2) + 0.5;
    context.fillRect(left, top, side, side);
    context.strokeRect(left, top, side, side);
}

/** Outlines of the selected nodes and the handles of a single one, or the group's box, in screen space. */
export function paintSelectionOverlay(context: CanvasRenderingContext2D, state: EditorState): void {
    const { viewport } = state;
    const outlined: BoardNode[] = [];
    context.lineWidth = 1;
    context.setLineDash([]);
    if (state.selectedIds.size === 0) {
        return;
    }
    for (const node of state.nodes) {
        if (!state.selectedIds.has(node.id) || node.type === "voice" || node.id === state.editingTextId) {
            continue;
        }
        outlined.push(node);
        const corners = rotatedCorners(node).map((corner) => worldToScreen(corner, viewport));
        context.beginPath();
        corners.forEach((corner, index) => {
            if (index === 0) {
                context.moveTo(crisp(corner.x), crisp(corner.y));
            } else {
                context.lineTo(crisp(corner.x), crisp(corner.y));
            }
        });
        context.closePath();
        context.strokeStyle = node.type === "text" ? TEXT_OUTLINE : OUTLINE;
        context.stroke();
    }

    context.fillStyle = HANDLE_FILL;
    context.strokeStyle = HANDLE_OUTLINE;
    if (state.selectedIds.size === 1 && outlined.length === 1) {
        const node = outlined[0]!;
        square(context, worldToScreen(rotatedCorners(node)[2], viewport), 6);
        const rotation = rotationHandlePoint(node, viewport);
        context.beginPath();
        context.arc(crisp(rotation.x), crisp(rotation.y), 4, 0, Math.PI * 2);
        context.fill();
        context.stroke();
        if (node.type === "shape" && node.shape === "roundRect") {
            square(context, radiusHandlePoint(node, viewport), 5);
        }
        return;
    }
    if (state.selectedIds.size > 1) {
        const bounds = selectionBounds(state);
        if (!bounds) {
            return;
        }
        const topLeft = worldToScreen(bounds, viewport);
        const width = Math.max(1, bounds.width * viewport.zoom);
        const height = Math.max(1, bounds.height * viewport.zoom);
        context.strokeStyle = OUTLINE;
        context.strokeRect(crisp(topLeft.x), crisp(topLeft.y), Math.round(width), Math.round(height));
        context.strokeStyle = HANDLE_OUTLINE;
        square(context, { x: topLeft.x + width, y: topLeft.y + height }, 7);
    }
}

/** The selection rectangle of a marquee under way. */
export function paintMarquee(context: CanvasRenderingContext2D, state: EditorState): void {
    const { marquee } = state;
    if (!marquee) {
        return;
    }
    const left = crisp(Math.min(marquee.start.x, marquee.end.x));
    const top = crisp(Math.min(marquee.start.y, marquee.end.y));
    const width = Math.round(Math.abs(marquee.end.x - marquee.start.x));
    const height = Math.round(Math.abs(marquee.end.y - marquee.start.y));
    context.fillStyle = "rgba(15, 118, 110, 0.12)";
    context.fillRect(left, top, width, height);
    context.strokeStyle = "#0f766e";
    context.lineWidth = 1;
    context.strokeRect(left, top, width, height);
}
