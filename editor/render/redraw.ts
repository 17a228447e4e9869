// The board canvas: its backing size, and redraws coalesced into at most one per display refresh.
import { editor } from "../board/state";
import { paintFrame, type FrameSize } from "./frame";
import { placeFileActions } from "../media/file_actions";

interface Surface extends FrameSize {
    canvas: HTMLCanvasElement;
    context: CanvasRenderingContext2D;
}

let surface: Surface | null = null;
let framePending = false;

/** Makes `canvas` the board canvas (null detaches it) and sizes it. */
export function useBoardCanvas(canvas: HTMLCanvasElement | null): void {
    if (!canvas) {
        surface = null;
        return;
    }
    const context = canvas.getContext("2d");
    if (!context) {
        throw new Error("the board canvas has no 2D context");
    }
    surface = { canvas, context, width: 0, height: 0, pixelRatio: 1 };
    resizeCanvas();
}

/** The board canvas's size in page pixels and its pixel ratio, or null without a canvas. */
export function boardCanvasSize(): FrameSize | null {
    return surface && { width: surface.width, height: surface.height, pixelRatio: surface.pixelRatio };
}

/**
 * Matches the canvas's backing store to the window's inner size times the pixel ratio (rounded
 * down) and redraws. A change of pixel ratio alone waits for the next resize.
 */
export function resizeCanvas(): void {
    if (!surface) {
        return;
    }
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const width = window.innerWidth;
    const height = window.innerHeight;
    const backingWidth = Math.floor(width * ratio);
    const backingHeight = Math.floor(height * ratio);
    const { canvas } = surface;
    if (
        canvas.width === backingWidth &&
        canvas.height === backingHeight &&
        surface.width === width &&
        surface.height === height
    ) {
        requestRedraw();
        return;
    }
    surface.pixelRatio = ratio;
    surface.width = width;
    surface.height = height;
    canvas.width = backingWidth;
    canvas.height = backingHeight;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    // Setting the size cleared the canvas: paint now rather than show a blank frame while the
    // window is being resized.
    placeFileActions();
    drawFrame();
}

/**
 * Asks for a frame at the next display refresh; requests made before it is painted join it. Cheap
 * to call after every change.
 */
export function requestRedraw(): void {
    placeFileActions();
    if (framePending || !surface) {
        return;
    }
    framePending = true;
    requestAnimationFrame(() => {
        paintRequestedFrame();
    });
}

/**
 * Paints the requested frame now, if one is waiting; answers whether one was. The display refresh
 * then has nothing left to paint.
 */
export function paintRequestedFrame(): boolean {
    if (!framePending) {
        return false;
    }
    // Cleared before painting, so a painter that asks for the next frame (a voice note that plays)
    // gets one.
    framePending = false;
    drawFrame();
    return true;
}

const FRAMES_KEPT = 240;
const frameTimes: number[] = [];
let framesPainted = 0;

/** Paints the board canvas now. */
export function drawFrame(): void {
    if (surface) {
        const start = performance.now();
        paintFrame(surface.context, editor, surface);
        framesPainted += 1;
        frameTimes.push(performance.now() - start);
        if (frameTimes.length > FRAMES_KEPT) {
            frameTimes.shift();
        }
    }
}

/** How many frames the board canvas has painted. */
export function paintedFrameCount(): number {
    return framesPainted;
}

/** How long the last frames took to paint, in milliseconds, oldest first. */
export function recentFrameTimes(): number[] {
    return [...frameTimes];
}
