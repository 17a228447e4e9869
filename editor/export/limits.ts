// How large an export's bitmaps may be. A canvas beyond the engine's limit is not an error the page
// is told about: Chromium hands out a context that paints nothing and encodes the canvas as "data:,",
// which would end as a blank page or a broken file. Measured by bench/canvas_limits.mjs:
//   WebKitGTK 2.50 (the app): at most 268,435,456 pixels (16384 × 16384) in all; no limit on one side
//     below 1,048,575;
//   Chromium 156 (the browser preview): the same area, and at most 65,535 pixels on a side.
// Within both limits a canvas always works; the export asks for nothing beyond them.
import { UNTITLED_ARTBOARD } from "../board/presets";
import type { Artboard } from "../board/types";

export const MAX_CANVAS_AREA = 268_435_456;
export const MAX_CANVAS_SIDE = 65_535;

/** The pixel size of an artboard's bitmap at `scale`: whole pixels, as the rasteriser makes it. */
export function bitmapSize(artboard: Artboard, scale: number): { width: number; height: number } {
    return {
        width: Math.max(0, Math.trunc(artboard.width * scale)) || 0,
        height: Math.max(0, Math.trunc(artboard.height * scale)) || 0,
    };
}

/**
 * Why the artboards cannot be exported at `scale`, or null when every bitmap fits the canvas limits
 * (and is at least one pixel each way).
 */
export function sizeRefusal(artboards: readonly Artboard[], scale: number): string | null {
    const tooLarge: string[] = [];
    const empty: string[] = [];
    for (const artboard of artboards) {
        const { width, height } = bitmapSize(artboard, scale);
        const label = `「${artboard.name || UNTITLED_ARTBOARD}」`;
        if (width < 1 || height < 1) {
            empty.push(label);
        } else if (width * height > MAX_CANVAS_AREA || Math.max(width, height) > MAX_CANVAS_SIDE) {
            tooLarge.push(`${label}（${width}×${height}px）`);
        }
    }
    if (tooLarge.length > 0) {
        return `画板${tooLarge.join("、")}在 ${scale}× 下超出画布上限（最多 2.68 亿像素、单边 ${MAX_CANVAS_SIDE}px），请选择较小的倍率`;
    }
    if (empty.length > 0) {
        return `画板${empty.join("、")}在 ${scale}× 下不足 1 像素，无法导出`;
    }
    return null;
}
