import type { BackgroundPresetKey, ShapeKind, Viewport } from "./types";

export const BOARD_FORMAT = "com.vistaloom.board";
export const BOARD_EXTENSION = ".vistaloom";
export const BOARD_VERSION = 2;

export const UNTITLED_BOARD = "未命名情绪板";
export const UNTITLED_ARTBOARD = "未命名画板";
export const TEXT_PLACEHOLDER = "输入文字";

export const MIN_ZOOM = 0.08;
export const MAX_ZOOM = 5;
export const UNDO_DEPTH = 40;
export const TEXT_PADDING = 14;

/** The view of a new board, and of a loaded one that stored none. */
export function defaultViewport(): Viewport {
    return { x: 120, y: -80, zoom: 0.68 };
}

export type ArtboardPresetKey = "16:9" | "9:16" | "4:3" | "3:4";

export const ARTBOARD_PRESETS: Readonly<Record<ArtboardPresetKey, { width: number; height: number }>> = {
    "16:9": { width: 1200, height: 675 },
    "9:16": { width: 675, height: 1200 },
    "4:3": { width: 1000, height: 750 },
    "3:4": { width: 750, height: 1000 },
};

/** The size of a preset key; "custom" and unknown keys mean 16:9. */
export function artboardPresetSize(key: string): { width: number; height: number } {
    return Object.hasOwn(ARTBOARD_PRESETS, key)
        ? ARTBOARD_PRESETS[key as ArtboardPresetKey]
        : ARTBOARD_PRESETS["16:9"];
}

export interface BackgroundPreset {
    key: BackgroundPresetKey;
    label: string;
    fill: string;
    /** Grid colours; only the technical presets have them. */
    grid: { field: string; line: string; hairline: string; text: string } | null;
}

/** Background presets in the order of the panel's buttons. */
export const BACKGROUND_PRESETS: readonly BackgroundPreset[] = [
    { key: "blank", label: "空白", fill: "#fffdf8", grid: null },
    {
        key: "technicalLight",
        label: "浅色工程",
        fill: "#FDFBF3",
        grid: {
            field: "#FBFAF3",
            line: "rgba(22, 163, 74, 0.24)",
            hairline: "rgba(22, 163, 74, 0.10)",
            text: "rgba(22, 101, 52, 0.27)",
        },
    },
    {
        key: "technicalDark",
        label: "深色工程",
        fill: "#141614",
        grid: {
            field: "#141614",
            line: "rgba(250, 247, 238, 0.34)",
            hairline: "rgba(250, 247, 238, 0.11)",
            text: "rgba(250, 247, 238, 0.38)",
        },
    },
];

export const DEFAULT_ARTBOARD_FILL = "#fffdf8";

/** The background preset of a key, or nothing for an unknown key. */
export function backgroundPreset(key: unknown): BackgroundPreset | undefined {
    return BACKGROUND_PRESETS.find((preset) => preset.key === key);
}

export interface ShapeKindInfo {
    kind: ShapeKind;
    title: string;
    width: number;
    height: number;
    fill: string;
}

/** Shape kinds in the order of the shape palette, with their size when placed by a click. */
export const SHAPE_KINDS: readonly ShapeKindInfo[] = [
    { kind: "rect", title: "矩形", width: 240, height: 160, fill: "#ffffff" },
    { kind: "roundRect", title: "圆角矩形", width: 220, height: 160, fill: "#ffffff" },
    { kind: "ellipse", title: "圆形", width: 180, height: 180, fill: "#ffffff" },
    { kind: "triangle", title: "三角形", width: 180, height: 170, fill: "#ffffff" },
    { kind: "diamond", title: "菱形", width: 180, height: 180, fill: "#ffffff" },
    { kind: "star", title: "星形", width: 180, height: 180, fill: "#ffffff" },
    { kind: "line", title: "直线", width: 260, height: 48, fill: "none" },
    { kind: "arrow", title: "线段箭头", width: 260, height: 48, fill: "none" },
    { kind: "solidArrow", title: "实体箭头", width: 260, height: 96, fill: "#ffffff" },
];

/** Size of an unknown shape kind placed by a click (it is drawn as a rectangle). */
export const UNKNOWN_SHAPE_SIZE = { width: 220, height: 160 };

export const SHAPE_STROKE = "#94A3B8";
export const SHAPE_STROKE_WIDTH = 1.25;
export const DEFAULT_CORNER_RADIUS = 18;

/** Lines and segment arrows are open strokes: they are never filled, whatever `fill` holds. */
export function isOpenShape(shape: string | undefined): boolean {
    return shape === "line" || shape === "arrow";
}

export interface FontChoice {
    label: string;
    stack: string;
}

/** Font stacks offered for text, stored and applied as one string each; the first is the default. */
export const FONT_STACKS: readonly FontChoice[] = [
    {
        label: "黑体",
        stack: '"Source Han Sans SC", "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", "Heiti SC", sans-serif',
    },
    {
        label: "宋体",
        stack: '"Source Han Serif SC", "Noto Serif CJK SC", "Songti SC", "STSong", serif',
    },
    {
        label: "圆体",
        stack: '"Yuanti SC", "Hiragino Maru Gothic ProN", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif',
    },
];

export const DEFAULT_FONT_STACK = FONT_STACKS[0]!.stack;
export const TEXT_SIZES: readonly number[] = [12, 14, 18, 24, 32, 48, 64, 96];
export const DEFAULT_TEXT_COLOR = "#111827";

/** The colour palette for text colours and shape fills and strokes, in order. */
export const PALETTE: readonly string[] = [
    "#111827",
    "#FFFFFF",
    "#78B0F0",
    "#F09090",
    "#F0C078",
    "#F0D878",
    "#88D898",
    "#C8A0E0",
];

/** Family of the canvas's own lettering (labels, badges, tags). */
export const UI_FONT_FAMILY = "Inter, system-ui, sans-serif";
