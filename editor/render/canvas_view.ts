import { onPictureSettled } from "./pictures";
import { requestRedraw, resizeCanvas, useBoardCanvas } from "./redraw";

/** Id of the full-window board canvas in the canvas view's markup. */
export const BOARD_CANVAS_ID = "boardCanvas";

/**
 * Makes the page's board canvas the one frames are painted on, keeps its size in step with the
 * window, and draws the first frame. Answers a function that detaches it again, or null when the
 * page has no board canvas.
 */
export function attachCanvasView(
    canvas: HTMLCanvasElement | null = document.getElementById(BOARD_CANVAS_ID) as HTMLCanvasElement | null,
): (() => void) | null {
    if (!(canvas instanceof HTMLCanvasElement)) {
        return null;
    }
    useBoardCanvas(canvas);
    // The window's resize event covers window size changes; the observer also catches the canvas
    // being shown again after it was hidden (for example when the view turns from home to canvas).
    const onResize = (): void => resizeCanvas();
    window.addEventListener("resize", onResize);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onResize) : null;
    observer?.observe(canvas);
    // A picture that finished decoding (or failed) changes what the frame shows.
    const stopRedrawingOnPictures = onPictureSettled(requestRedraw);
    requestRedraw();
    return () => {
        stopRedrawingOnPictures();
        window.removeEventListener("resize", onResize);
        observer?.disconnect();
        useBoardCanvas(null);
    };
}
