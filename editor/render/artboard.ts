import { artboardFill } from "../board/geometry";
import { artboardNumber } from "../board/order";
import { backgroundPreset, UI_FONT_FAMILY } from "../board/presets";
import type { Artboard } from "../board/types";
import { roundRectPath } from "./paths";

type GridColours = NonNullable<NonNullable<ReturnType<typeof backgroundPreset>>["grid"]>;

/**
 * Paints an artboard's background with its top-left at (left, top) of the current space: the fill
 * and, for the technical presets, the grid; everything is clipped to the frame.
 */
export function drawArtboardBackground(
    context: CanvasRenderingContext2D,
    artboard: Artboard,
    left: number,
    top: number,
): void {
    const { width, height } = artboard;
    context.save();
    context.translate(left, top);
    context.beginPath();
    context.rect(0, 0, width, height);
    context.clip();
    context.fillStyle = artboardFill(artboard);
    context.fillRect(0, 0, width, height);
    const grid = backgroundPreset(artboard.backgroundPreset)?.grid;
    if (grid) {
        drawTechnicalGrid(context, artboard, grid);
    }
    context.restore();
}

/** The technical grid in the frame's own coordinates; every size is in board units. */
function drawTechnicalGrid(
    context: CanvasRenderingContext2D,
    artboard: Artboard,
    colours: GridColours,
): void {
    const W = artboard.width;
    const H = artboard.height;
    const r = Math.max(28, 0.045 * Math.min(W, H));
    const FW = W - 2 * r;
    const FH = H - 2 * r;
    const columns = W >= H ? 6 : 4;
    const rows = W >= H ? 3 : 5;
    context.lineCap = "square";

    context.fillStyle = colours.field;
    context.fillRect(r, r, FW, FH);

    context.beginPath();
    for (let i = 0; i < columns; i += 1) {
        for (let k = 1; k <= 3; k += 1) {
            const x = r + ((i + k / 4) / columns) * FW;
            context.moveTo(x, r);
            context.lineTo(x, r + FH);
        }
    }
    for (let j = 0; j < rows; j += 1) {
        for (let k = 1; k <= 3; k += 1) {
            const y = r + ((j + k / 4) / rows) * FH;
            context.moveTo(r, y);
            context.lineTo(r + FW, y);
        }
    }
    context.strokeStyle = colours.hairline;
    context.lineWidth = 0.8;
    context.stroke();

    context.beginPath();
    for (let i = 0; i <= columns; i += 1) {
        const x = r + (i / columns) * FW;
        context.moveTo(x, r);
        context.lineTo(x, r + FH);
    }
    for (let j = 0; j <= rows; j += 1) {
        const y = r + (j / rows) * FH;
        context.moveTo(r, y);
        context.lineTo(r + FW, y);
    }
    context.strokeStyle = colours.line;
    context.lineWidth = 1.25;
    context.stroke();

    context.save();
    context.beginPath();
    context.rect(r, r, FW, FH);
    context.clip();
    context.beginPath();
    context.arc(r + 0.23 * FW, r + 0.55 * FH, Math.max(0, 0.56 * FH), 0, Math.PI * 2);
    context.stroke();
    context.restore();

    const size = Math.min(18, Math.max(11, 0.034 * FH));
    context.font = `650 ${size}px ${UI_FONT_FAMILY}`;
    context.textBaseline = "top";
    context.textAlign = "left";
    context.fillStyle = colours.text;
    context.strokeStyle = colours.text;
    const textTop = r + 0.035 * FH;
    const tagLeft = r + Math.max(10, 0.024 * FW);
    const gapX = 0.62 * size;
    const gapY = 0.22 * size;
    const pillHeight = size + 2 * gapY;
    context.beginPath();
    roundRectPath(
        context,
        tagLeft,
        textTop - gapY,
        context.measureText("001").width + 2 * gapX,
        pillHeight,
        pillHeight / 2,
    );
    context.lineWidth = 1;
    context.stroke();
    context.fillText(String(artboardNumber(artboard)).padStart(3, "0"), tagLeft + gapX, textTop);
    context.textAlign = "right";
    context.fillText("VISTALOOM", r + 0.975 * FW, textTop);

    context.beginPath();
    context.moveTo(r + 0.7 * FW, r + 0.75 * FH);
    context.lineTo(r + 0.96 * FW, r + 0.75 * FH);
    context.strokeStyle = colours.hairline;
    context.lineWidth = 1;
    context.stroke();
}

/** The label written above an artboard: "3. Moodboard 03 · 4". */
export function artboardLabel(artboard: Artboard, memberCount: number): string {
    return `${artboardNumber(artboard)}. ${artboard.name || "Artboard"} · ${memberCount}`;
}

/**
 * Paints an artboard on the canvas in board space: background, frame line and label. Lines and
 * lettering are sized in screen pixels, so they stay thin and legible at every zoom.
 */
export function paintArtboard(
    context: CanvasRenderingContext2D,
    artboard: Artboard,
    zoom: number,
    memberCount: number,
    selected: boolean,
): void {
    drawArtboardBackground(context, artboard, artboard.x, artboard.y);
    context.lineWidth = 1 / zoom;
    context.strokeStyle = selected
        ? "rgba(11, 11, 11, 0.42)"
        : artboard.locked
          ? "rgba(11, 11, 14, 0.10)"
          : "rgba(11, 11, 14, 0.08)";
    context.strokeRect(artboard.x, artboard.y, artboard.width, artboard.height);
    context.font = `400 ${12 / zoom}px ${UI_FONT_FAMILY}`;
    context.fillStyle = artboard.locked ? "rgba(11, 11, 14, 0.30)" : "rgba(11, 11, 14, 0.50)";
    context.textAlign = "left";
    context.textBaseline = "alphabetic";
    context.fillText(artboardLabel(artboard, memberCount), artboard.x, artboard.y - 10 / zoom);
}
