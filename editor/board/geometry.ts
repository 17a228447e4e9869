import { backgroundPreset, DEFAULT_ARTBOARD_FILL } from "./presets";
import type { Artboard, Bounds, Box, Point } from "./types";

/** True when every coordinate of the box is a finite number. */
export function hasFiniteBox(box: Box): boolean {
    return (
        Number.isFinite(box.x) &&
        Number.isFinite(box.y) &&
        Number.isFinite(box.width) &&
        Number.isFinite(box.height)
    );
}

/** Centre of the unrotated box. */
export function boxCentre(box: Box): Point {
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * The smallest axis-aligned box around the unrotated boxes of the items, or null when there are
 * none. Items with missing coordinates take no room.
 */
export function boundsOf(items: readonly Box[]): Bounds | null {
    let bounds: Bounds | null = null;
    for (const item of items) {
        if (!hasFiniteBox(item)) {
            continue;
        }
        const right = item.x + item.width;
        const bottom = item.y + item.height;
        if (!bounds) {
            bounds = { x: item.x, y: item.y, right, bottom };
        } else {
            bounds.x = Math.min(bounds.x, item.x);
            bounds.y = Math.min(bounds.y, item.y);
            bounds.right = Math.max(bounds.right, right);
            bounds.bottom = Math.max(bounds.bottom, bottom);
        }
    }
    return bounds;
}

/** The colour an artboard is filled with: the technical presets' own, else its `background`. */
export function artboardFill(artboard: Pick<Artboard, "background" | "backgroundPreset">): string {
    const preset = backgroundPreset(artboard.backgroundPreset);
    if (preset && preset.key !== "blank") {
        return preset.fill;
    }
    return artboard.background || DEFAULT_ARTBOARD_FILL;
}
