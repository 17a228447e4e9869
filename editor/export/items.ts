// What the shell is sent for each artboard, and how the bitmaps behind it are made: painted one
// artboard at a time on the page, encoded in a worker while the next one is painted.
import { UNTITLED_ARTBOARD } from "../board/presets";
import type { Artboard, EditorState } from "../board/types";
import { rasterizeArtboardFull } from "../render/rasterize";
import { setStatus } from "../page/status";
import { errorText } from "../lifecycle/paths";
import { encodeCanvas, type EncodeFormat, type Encoded } from "./encode";

/** One PNG file for `export_artboards`. */
export interface PngItem {
    name: string;
    pngBase64: string;
}

/** One PDF page for `export_pdf`: the size in points (board units) and the JPEG bitmap. */
export interface PdfItem {
    name: string;
    width: number;
    height: number;
    pixelWidth: number;
    pixelHeight: number;
    jpegBase64: string;
}

export function pngItem(artboard: Artboard, png: string): PngItem {
    return { name: artboard.name || "board", pngBase64: png };
}

export function pdfItem(
    artboard: Artboard,
    pixels: { width: number; height: number },
    jpeg: string,
): PdfItem {
    return {
        name: artboard.name || "moodboard",
        width: artboard.width,
        height: artboard.height,
        pixelWidth: pixels.width,
        pixelHeight: pixels.height,
        jpegBase64: jpeg,
    };
}

/** One artboard's bitmap, encoded in the formats asked for. */
export interface RenderedArtboard {
    artboard: Artboard;
    width: number;
    height: number;
    encoded: Encoded[];
}

/** A failure that names the artboard it happened on. */
function artboardFailure(artboard: Artboard, error: unknown): Error {
    return new Error(`画板「${artboard.name || UNTITLED_ARTBOARD}」无法导出：${errorText(error)}`, {
        cause: error,
    });
}

/** Lets the page's thread take other work (input, frames) before going on. */
function nextTask(): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Paints every artboard of `board` at `scale` and encodes it in `formats`, in order, showing the
 * progress in the status line. Each artboard is painted in tasks of its own and encoded while the
 * next one is painted; at most two bitmaps are held at once. The first failure ends the run,
 * naming its artboard.
 */
export async function renderArtboards(
    artboards: readonly Artboard[],
    scale: number,
    board: EditorState,
    formats: readonly EncodeFormat[],
): Promise<RenderedArtboard[]> {
    const rendered: RenderedArtboard[] = [];
    let encoding: Promise<void> | null = null;
    for (const [index, artboard] of artboards.entries()) {
        setStatus(`导出中 ${index + 1}/${artboards.length}`, "正在准备导出");
        await nextTask();
        let canvas: HTMLCanvasElement;
        try {
            canvas = await rasterizeArtboardFull(artboard, scale, board);
        } catch (error) {
            await encoding?.catch(() => undefined);
            throw artboardFailure(artboard, error);
        }
        await encoding;
        const { width, height } = canvas;
        encoding = encodeCanvas(canvas, formats).then(
            (encoded) => {
                rendered.push({ artboard, width, height, encoded });
            },
            (error: unknown) => {
                throw artboardFailure(artboard, error);
            },
        );
        // Handled where it is awaited; this only keeps a failure from counting as unhandled meanwhile.
        encoding.catch(() => undefined);
    }
    await encoding;
    return rendered;
}
