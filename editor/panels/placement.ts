// Where the floating controls go: toolbars over the node they edit, popover palettes beside their
// button, the picture arrange toolbar over the pictures. The positions are worked out here from plain
// numbers; the callers measure the elements and apply the answers.
import { editor } from "../board/state";
import type { Box, Point, Viewport } from "../board/types";
import { worldToScreen } from "../render/viewport";

export interface Size {
    width: number;
    height: number;
}

/** A toolbar that has not been laid out yet is taken to be this big. */
export const UNMEASURED_TOOLBAR: Size = { width: 180, height: 44 };

const TOOLBAR_GAP = 12;
/** Below this the toolbar would cover the top bar: it goes under the node instead. */
const TOOLBAR_LOWEST_TOP = 64;
const TOOLBAR_MIN_TOP = 60;
const WINDOW_MARGIN = 12;
const PALETTE_GAP = 10;

/** `value` kept between `low` and `high`; where they cross, `low` wins. */
function keepBetween(value: number, low: number, high: number): number {
    return Math.max(low, Math.min(high, value));
}

/**
 * The top-left corner (window pixels) of a toolbar of `size` over the unrotated box `node`: above
 * its top edge, or below its bottom edge when there is no room above, centred on the box and kept
 * inside the window.
 */
export function toolbarPosition(node: Box, size: Size, view: Viewport, window: Size): Point {
    const middle = node.x + node.width / 2;
    const top = worldToScreen({ x: middle, y: node.y }, view);
    const bottom = worldToScreen({ x: middle, y: node.y + node.height }, view);
    let y = top.y - TOOLBAR_GAP - size.height;
    if (y < TOOLBAR_LOWEST_TOP) {
        y = bottom.y + TOOLBAR_GAP;
    }
    y = keepBetween(y, TOOLBAR_MIN_TOP, window.height - size.height - TOOLBAR_GAP);
    const centre = keepBetween(
        top.x,
        size.width / 2 + WINDOW_MARGIN,
        window.width - size.width / 2 - WINDOW_MARGIN,
    );
    return { x: centre - size.width / 2, y };
}

/** A rectangle on the screen, as `getBoundingClientRect` answers it. */
export interface ScreenRect {
    left: number;
    top: number;
    right: number;
    bottom: number;
}

/**
 * The top-left corner of a palette of `size` opened from the button `anchor`: right of it, or left
 * of it when it would come too near the window's right edge, lifted to stay off the bottom edge.
 */
export function palettePosition(anchor: ScreenRect, size: Size, window: Size): Point {
    let x = anchor.right + PALETTE_GAP;
    if (x + size.width > window.width - WINDOW_MARGIN) {
        x = anchor.left - PALETTE_GAP - size.width;
    }
    let y = anchor.top;
    if (y + size.height > window.height - WINDOW_MARGIN) {
        y = window.height - size.height - WINDOW_MARGIN;
    }
    return { x, y: Math.max(WINDOW_MARGIN, y) };
}

/**
 * The point (window pixels) on which the arrange toolbar's bottom centre sits: over the middle of
 * the pictures' top edge, clear of the window's sides and of the top bar.
 */
export function arrangeToolbarAnchor(bounds: Box, view: Viewport, window: Size): Point {
    const anchor = worldToScreen({ x: bounds.x + bounds.width / 2, y: bounds.y }, view);
    return { x: keepBetween(anchor.x, 120, window.width - 120), y: Math.max(78, anchor.y - 14) };
}

/** The element's rendered size, or `fallback` when it has none yet (never shown). */
export function renderedSize(element: HTMLElement, fallback: Size = UNMEASURED_TOOLBAR): Size {
    const width = element.offsetWidth;
    const height = element.offsetHeight;
    return width > 0 && height > 0 ? { width, height } : fallback;
}

/** The window's inner size. */
export function windowSize(): Size {
    return { width: window.innerWidth, height: window.innerHeight };
}

/** Places the toolbar over the node. */
export function placeToolbar(toolbar: HTMLElement, node: Box, view: Viewport = editor.viewport): void {
    const at = toolbarPosition(node, renderedSize(toolbar), view, windowSize());
    toolbar.style.left = `${at.x}px`;
    toolbar.style.top = `${at.y}px`;
}

/** Places an open palette beside its button; it is measured hidden at the window's origin first. */
export function placePalette(palette: HTMLElement, anchor: HTMLElement): void {
    palette.style.visibility = "hidden";
    palette.style.left = "0px";
    palette.style.top = "0px";
    const rect = palette.getBoundingClientRect();
    const at = palettePosition(anchor.getBoundingClientRect(), rect, windowSize());
    palette.style.left = `${at.x}px`;
    palette.style.top = `${at.y}px`;
    palette.style.visibility = "";
}
