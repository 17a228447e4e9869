import { isOpenShape } from "../board/presets";
import type { BoardNode } from "../board/types";
import { effectiveCornerRadius } from "./geometry";

/**
 * Adds a rounded rectangle to the current path, each corner a quadratic curve whose control point
 * is the box's corner. The caller begins the path.
 */
export function roundRectPath(
    context: CanvasRenderingContext2D,
    x: number,
    y: number,
    width: number,
    height: number,
    radius: number,
): void {
    const r = radius;
    context.moveTo(x + r, y);
    context.lineTo(x + width - r, y);
    context.quadraticCurveTo(x + width, y, x + width, y + r);
    context.lineTo(x + width, y + height - r);
    context.quadraticCurveTo(x + width, y + height, x + width - r, y + height);
    context.lineTo(x + r, y + height);
    context.quadraticCurveTo(x, y + height, x, y + height - r);
    context.lineTo(x, y + r);
    context.quadraticCurveTo(x, y, x + r, y);
    context.closePath();
}

/** Begins a new path holding the outline of a shape node of any kind (unknown kinds: its box). */
export function traceShapePath(context: CanvasRenderingContext2D, node: BoardNode): void {
    const { x, y, width: w, height: h } = node;
    const cx = x + w / 2;
    const cy = y + h / 2;
    context.beginPath();
    switch (node.shape ?? "rect") {
        case "ellipse":
            // A box dragged inside out has negative sides; the ellipse takes their size.
            context.ellipse(cx, cy, Math.abs(w / 2), Math.abs(h / 2), 0, 0, Math.PI * 2);
            return;
        case "roundRect":
            roundRectPath(context, x, y, w, h, effectiveCornerRadius(node));
            return;
        case "triangle":
            context.moveTo(cx, y);
            context.lineTo(x + w, y + h);
            context.lineTo(x, y + h);
            context.closePath();
            return;
        case "diamond":
            context.moveTo(cx, y);
            context.lineTo(x + w, cy);
            context.lineTo(cx, y + h);
            context.lineTo(x, cy);
            context.closePath();
            return;
        case "star":
            for (let k = 0; k < 10; k += 1) {
                const angle = -Math.PI / 2 + (k * 2 * Math.PI) / 10;
                const scale = k % 2 === 0 ? 0.5 : 0.25;
                const px = cx + Math.cos(angle) * w * scale;
                const py = cy + Math.sin(angle) * h * scale;
                if (k === 0) {
                    context.moveTo(px, py);
                } else {
                    context.lineTo(px, py);
                }
            }
            context.closePath();
            return;
        case "line":
            context.moveTo(x, cy);
            context.lineTo(x + w, cy);
            return;
        case "arrow": {
            const head = Math.min(24, Math.max(12, 0.18 * w));
            context.moveTo(x, cy);
            context.lineTo(x + w, cy);
            context.moveTo(x + w - head, cy - 0.55 * head);
            context.lineTo(x + w, cy);
            context.lineTo(x + w - head, cy + 0.55 * head);
            return;
        }
        case "solidArrow": {
            const head = Math.min(0.42 * Math.abs(w), Math.max(24, 0.9 * Math.abs(h)));
            const thickness = 0.46 * h;
            const top = y + (h - thickness) / 2;
            context.moveTo(x, top);
            context.lineTo(x + w - head, top);
            context.lineTo(x + w - head, y);
            context.lineTo(x + w, cy);
            context.lineTo(x + w - head, y + h);
            context.lineTo(x + w - head, top + thickness);
            context.lineTo(x, top + thickness);
            context.closePath();
            return;
        }
        default:
            context.rect(x, y, w, h);
    }
}

/** The colour a shape is filled with, or null when it is not filled. */
export function shapeFill(node: BoardNode): string | null {
    if (node.fill === "none" || isOpenShape(node.shape)) {
        return null;
    }
    return node.fill || "#ffffff";
}

/** The stroke width stored on a shape, or null when it is missing, zero or unusable. */
export function storedStrokeWidth(node: BoardNode): number | null {
    const width = node.strokeWidth;
    return typeof width === "number" && Number.isFinite(width) && width > 0 ? width : null;
}
