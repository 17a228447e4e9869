import { onPictureSettled } from "./pictures";
import { requestRedraw, resizeCanvas, useBoardCanvas } from "./redraw";

/** Pictures that arrive close together are shown in one frame, at most this often. */
const PICTURE_FRAME_INTERVAL_MS = 100;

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
    // A picture that finished decoding (or failed) changes what the frame shows. While pictures
    // arrive dozens a second, a frame for each would take the page's thread from decoding the
    // next ones: they are shown together, at most every PICTURE_FRAME_INTERVAL_MS.
    let pictureTimer: ReturnType<typeof setTimeout> | null = null;
    let lastPictureFrame = -Infinity;
    const showPictures = (): void => {
        const wait = lastPictureFrame + PICTURE_FRAME_INTERVAL_MS - performance.now();
        if (pictureTimer !== null) {
            return;
        }
        if (wait <= 0) {
            lastPictureFrame = performance.now();
            requestRedraw();
            return;
        }
        pictureTimer = setTimeout(() => {
            pictureTimer = null;
            lastPictureFrame = performance.now();
            requestRedraw();
        }, wait);
    };
    const stopRedrawingOnPictures = onPictureSettled(showPictures);
    requestRedraw();
    return () => {
        stopRedrawingOnPictures();
        if (pictureTimer !== null) {
            clearTimeout(pictureTimer);
        }
        window.removeEventListener("resize", onResize);
        observer?.disconnect();
        useBoardCanvas(null);
    };
}
