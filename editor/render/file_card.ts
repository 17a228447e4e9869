import { UI_FONT_FAMILY } from "../board/presets";
import type { AssetRecord, BoardNode } from "../board/types";
import { roundRectPath } from "./paths";

const FILE_TYPE_COLOURS: Readonly<Record<string, string>> = {
    PDF: "#DC2626",
    DOC: "#2563EB",
    DOCX: "#2563EB",
    PPT: "#EA580C",
    PPTX: "#EA580C",
    XLS: "#16A34A",
    XLSX: "#16A34A",
    TXT: "#64748B",
    MD: "#64748B",
    ZIP: "#A16207",
    RAR: "#A16207",
    PSD: "#0EA5E9",
    AI: "#F59E0B",
    SKETCH: "#FBBF24",
    FIG: "#A855F7",
    KEY: "#EC4899",
    PAGES: "#FB923C",
    NUMBERS: "#22C55E",
    MP4: "#16A34A",
    MOV: "#16A34A",
    M4V: "#16A34A",
    WEBM: "#16A34A",
    AVI: "#16A34A",
    MKV: "#16A34A",
};

/** The badge colour of an upper-case file extension. */
export function fileTypeColor(extension: string): string {
    return Object.hasOwn(FILE_TYPE_COLOURS, extension) ? FILE_TYPE_COLOURS[extension]! : "#475569";
}

const BYTE_UNITS = ["B", "KB", "MB", "GB"] as const;

/** A byte count for people ("1.5 KB", "10 KB", "500 B"); "" for a count that is not above 0. */
export function formatBytes(count: unknown): string {
    if (typeof count !== "number" || !Number.isFinite(count) || count <= 0) {
        return "";
    }
    let value = count;
    let unit = 0;
    while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
        value /= 1024;
        unit += 1;
    }
    const digits = value >= 10 || unit === 0 ? value.toFixed(0) : value.toFixed(1);
    return `${digits} ${BYTE_UNITS[unit]}`;
}

/** The name a file card shows: the asset's file name, else "文件". */
export function fileCardName(asset: AssetRecord | undefined): string {
    return asset?.name || "文件";
}

/**
 * The upper-case extension of a file card: the text after the last "." of its display name (the
 * whole name without a "."), "FILE" when that is empty. For a card whose asset is missing the
 * editor shows "FILE", while an export reads the display name "文件" (`missingAsset` "name").
 */
export function fileCardExtension(
    asset: AssetRecord | undefined,
    missingAsset: "FILE" | "name" = "FILE",
): string {
    if (!asset && missingAsset === "FILE") {
        return "FILE";
    }
    const name = fileCardName(asset);
    const dot = name.lastIndexOf(".");
    return (dot < 0 ? name : name.slice(dot + 1)).toUpperCase() || "FILE";
}

/** The first `count` characters (code points) of a text. */
export function leadingCharacters(text: string, count: number): string {
    return Array.from(text).slice(0, count).join("");
}

/**
 * The text cut from its end until it, followed by `ellipsis`, fits `maxWidth` with the context's
 * font; the text itself when it fits.
 */
export function fitWithEllipsis(
    context: Pick<CanvasRenderingContext2D, "measureText">,
    text: string,
    maxWidth: number,
    ellipsis: string,
): string {
    if (context.measureText(text).width <= maxWidth) {
        return text;
    }
    const characters = Array.from(text);
    while (characters.length > 1 && context.measureText(characters.join("") + ellipsis).width > maxWidth) {
        characters.pop();
    }
    return characters.join("") + ellipsis;
}

/** The document icon of a card: size, height, left, top and fold of the folded sheet. */
export function fileIconBox(x: number, y: number, w: number, h: number) {
    const size = Math.min(0.38 * w, 0.32 * h);
    return { size, height: 1.18 * size, left: x + (w - size) / 2, top: y + 0.13 * h, fold: 0.28 * size };
}

/** Fills the document icon of a file card: the page with its corner cut off, then the folded corner. */
export function fillFileIcon(
    context: CanvasRenderingContext2D,
    icon: ReturnType<typeof fileIconBox>,
    pageColor: string,
    foldColor: string,
): void {
    const right = icon.left + icon.size;
    context.beginPath();
    context.moveTo(icon.left, icon.top);
    context.lineTo(right - icon.fold, icon.top);
    context.lineTo(right, icon.top + icon.fold);
    context.lineTo(right, icon.top + icon.height);
    context.lineTo(icon.left, icon.top + icon.height);
    context.closePath();
    context.fillStyle = pageColor;
    context.fill();
    context.beginPath();
    context.moveTo(right - icon.fold, icon.top);
    context.lineTo(right, icon.top + icon.fold);
    context.lineTo(right - icon.fold, icon.top + icon.fold);
    context.closePath();
    context.fillStyle = foldColor;
    context.fill();
}

function clamp(value: number, low: number, high: number): number {
    return Math.min(high, Math.max(low, value));
}

/** What differs between the file card on the screen canvas and the one painted off screen. */
export interface FileCardLook {
    /** The outline's width in board units. */
    outlineWidth: number;
    foldColor: string;
    /** Which text picks the icon colour: the whole extension, or the four-letter badge. */
    colourBy: "extension" | "badge";
    badgeColor: string;
    /** The smallest badge font size; the largest is 14. */
    badgeMinSize: number;
    nameColor: string;
    /** The smallest name font size; the largest is 13. */
    nameMinSize: number;
    /** What ends a name cut to fit the card. */
    ellipsis: string;
    /** Whether the file size is written under the name. */
    sizeLine: boolean;
    /** The badge of a card whose asset is missing: "FILE", or read from the display name "文件". */
    missingAsset: "FILE" | "name";
}

/** The file card on the screen canvas; its outline is one screen pixel wide at every zoom. */
export function screenFileCardLook(zoom: number): FileCardLook {
    return {
        outlineWidth: 1 / zoom,
        foldColor: "rgba(255, 255, 255, 0.32)",
        colourBy: "extension",
        badgeColor: "#ffffff",
        badgeMinSize: 11,
        nameColor: "rgba(24, 24, 27, 0.85)",
        nameMinSize: 11,
        ellipsis: "…",
        sizeLine: true,
        missingAsset: "FILE",
    };
}

/**
 * Paints a file card in board space in the given look. The screen and the off-screen painters
 * both come here, so that a card reads the same in the editor and in an export.
 */
export function drawFileCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    asset: AssetRecord | undefined,
    look: FileCardLook,
): void {
    const { x, y, width: w, height: h } = node;
    const name = fileCardName(asset);
    const extension = fileCardExtension(asset, look.missingAsset);
    const badge = leadingCharacters(extension, 4);

    context.beginPath();
    roundRectPath(context, x, y, w, h, Math.min(14, 0.08 * w));
    context.fillStyle = "#fffefa";
    context.fill();
    context.strokeStyle = "rgba(24, 24, 27, 0.14)";
    context.lineWidth = look.outlineWidth;
    context.stroke();

    const icon = fileIconBox(x, y, w, h);
    const colour = fileTypeColor(look.colourBy === "extension" ? extension : badge);
    fillFileIcon(context, icon, colour, look.foldColor);

    context.fillStyle = look.badgeColor;
    context.font = `800 ${clamp(0.24 * icon.size, look.badgeMinSize, 14)}px ${UI_FONT_FAMILY}`;
    context.textAlign = "center";
    context.textBaseline = "middle";
    context.fillText(badge, icon.left + icon.size / 2, icon.top + 0.62 * icon.height);

    context.fillStyle = look.nameColor;
    context.font = `650 ${clamp(0.075 * w, look.nameMinSize, 13)}px ${UI_FONT_FAMILY}`;
    context.textBaseline = "top";
    const nameTop = y + 0.62 * h;
    // A name that fits is written whole; only a longer one is cut.
    context.fillText(fitWithEllipsis(context, name, w - 24, look.ellipsis), x + w / 2, nameTop);

    const size = look.sizeLine ? formatBytes(asset?.fileSize) : "";
    if (size) {
        context.fillStyle = "rgba(24, 24, 27, 0.45)";
        context.font = `400 11px ${UI_FONT_FAMILY}`;
        context.fillText(size, x + w / 2, nameTop + 20);
    }
}

/** Paints a file card on the canvas in board space; its outline is one screen pixel wide. */
export function paintFileCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    asset: AssetRecord | undefined,
    zoom: number,
): void {
    drawFileCard(context, node, asset, screenFileCardLook(zoom));
}
