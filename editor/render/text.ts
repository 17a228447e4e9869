import { TEXT_PADDING, TEXT_PLACEHOLDER } from "../board/presets";
import type { BoardNode } from "../board/types";

/** Each line of text is this many font sizes below the previous one (the text editor's line height). */
export const LINE_STEP = 1.22;
/** Offset of an underline below its line's top, in font sizes. */
export const UNDERLINE_OFFSET = 1.08;
const DEFAULT_FONT_SIZE = 24;
const PLACEHOLDER_COLOR = "rgba(11, 11, 14, 0.22)";

type Measurer = Pick<CanvasRenderingContext2D, "measureText" | "font">;

// Wrapping measures every prefix of every line, so a board full of text would measure thousands of
// strings per frame. Results depend only on font, width and text; keep the recent ones.
const wrapCache = new Map<string, string[]>();
const WRAP_CACHE_LIMIT = 4000;

function wrapParagraph(context: Measurer, paragraph: string, maxWidth: number): string[] {
    const lines: string[] = [];
    let line = "";
    for (const character of paragraph) {
        const candidate = line + character;
        if (line !== "" && context.measureText(candidate).width > maxWidth) {
            lines.push(line);
            line = character;
        } else {
            line = candidate;
        }
    }
    if (line !== "") {
        lines.push(line);
    }
    return lines;
}

/**
 * The lines a text is drawn in with the context's current font: a line break starts a new line,
 * and a line breaks between any two characters before it grows wider than `maxWidth` (a single
 * wider character keeps a line of its own). An empty text has no lines; an empty line between two
 * line breaks stays, so the drawing keeps the height the text editor gave the box.
 */
export function wrapTextLines(context: Measurer, text: string, maxWidth: number, fontKey?: string): string[] {
    if (text === "") {
        return [];
    }
    const key = `${fontKey ?? context.font}\u0000${maxWidth}\u0000${text}`;
    const cached = wrapCache.get(key);
    if (cached) {
        return cached;
    }
    const lines = text
        .split(/\r\n|\r|\n/)
        .flatMap((paragraph) => (paragraph === "" ? [""] : wrapParagraph(context, paragraph, maxWidth)));
    if (wrapCache.size >= WRAP_CACHE_LIMIT) {
        wrapCache.clear();
    }
    wrapCache.set(key, lines);
    return lines;
}

function finiteOr(value: unknown, fallback: number): number {
    return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The alignment a text box is drawn with; anything unknown reads as left. */
export function textAlignOf(node: BoardNode): CanvasTextAlign {
    return node.align === "center" || node.align === "right" ? node.align : "left";
}

// Whether the context accepts a font text. An unreadable one (a stored family the canvas cannot
// parse) would leave the previous node's font in place; it is checked once per text.
const fontAccepted = new Map<string, boolean>();
const FONT_PROBE = "1px font-probe";

/** Sets `font`, or `fallback` when the context refuses it; answers the font set. */
function applyFont(context: CanvasRenderingContext2D, font: string, fallback: string): string {
    let accepted = fontAccepted.get(font);
    if (accepted === undefined) {
        context.font = FONT_PROBE;
        const probe = context.font;
        context.font = font;
        accepted = context.font !== probe;
        if (fontAccepted.size > 500) {
            fontAccepted.clear();
        }
        fontAccepted.set(font, accepted);
    }
    context.font = accepted ? font : fallback;
    return accepted ? font : fallback;
}

export interface TextLayout {
    placeholder: boolean;
    font: string;
    color: string;
    size: number;
    padding: number;
    align: CanvasTextAlign;
    anchorX: number;
    lines: string[];
}

/** How a text box is laid out: font, colour, anchor and lines, as `drawTextNode` draws it. */
export function layoutText(context: CanvasRenderingContext2D, node: BoardNode): TextLayout {
    // Out-of-range sizes and weights would make the font unreadable and the context keep the last one.
    const size = Math.max(0, finiteOr(node.fontSize, DEFAULT_FONT_SIZE));
    const padding = finiteOr(node.padding, TEXT_PADDING);
    const align = textAlignOf(node);
    const placeholder = typeof node.text !== "string" || node.text === "";
    const weight = placeholder ? 300 : Math.min(1000, Math.max(1, finiteOr(node.fontWeight, 400)));
    const italic = node.fontStyle === "italic" ? "italic " : "";
    const family =
        typeof node.fontFamily === "string" && node.fontFamily !== "" ? node.fontFamily : "system-ui";
    const font = applyFont(
        context,
        `${italic}${weight} ${size}px ${family}`,
        `${italic}${weight} ${size}px system-ui`,
    );
    const anchorX =
        align === "center"
            ? node.x + node.width / 2
            : align === "right"
              ? node.x + node.width - padding
              : node.x + padding;
    const text = placeholder ? TEXT_PLACEHOLDER : (node.text as string);
    return {
        placeholder,
        font,
        color: placeholder ? PLACEHOLDER_COLOR : node.color || "#1f2528",
        size,
        padding,
        align,
        anchorX,
        lines: wrapTextLines(context, text, Math.max(24, node.width - 2 * padding), font),
    };
}

export interface TextPaintOptions {
    /** Off-screen pictures leave an empty text box empty instead of showing the placeholder. */
    placeholder?: boolean;
}

/**
 * Draws a text box's text (not clipped to the box) with the given underline width in board units.
 * An empty text shows the pale placeholder "输入文字" unless `options.placeholder` is false.
 */
export function drawTextNode(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    underlineWidth: number,
    options: TextPaintOptions = {},
): void {
    const layout = layoutText(context, node);
    if (layout.placeholder && options.placeholder === false) {
        return;
    }
    context.fillStyle = layout.color;
    context.textAlign = layout.align;
    context.textBaseline = "top";
    const step = layout.size * LINE_STEP;
    const top = node.y + layout.padding;
    layout.lines.forEach((line, k) => {
        if (line !== "") {
            context.fillText(line, layout.anchorX, top + k * step);
        }
    });
    if (node.underline !== true || layout.placeholder) {
        return;
    }
    context.strokeStyle = layout.color;
    context.lineWidth = underlineWidth;
    context.beginPath();
    layout.lines.forEach((line, k) => {
        const width = context.measureText(line).width;
        const start =
            layout.align === "center"
                ? layout.anchorX - width / 2
                : layout.align === "right"
                  ? layout.anchorX - width
                  : layout.anchorX;
        const lineY = top + k * step + layout.size * UNDERLINE_OFFSET;
        context.moveTo(start, lineY);
        context.lineTo(start + width, lineY);
    });
    context.stroke();
}
