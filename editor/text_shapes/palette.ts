// The colour swatches of the text toolbar and the shape toolbar, made from the one palette so that
// both offer the same colours in the same order.
import { PALETTE } from "../board/presets";

/** One swatch button for `color`. */
export function swatchButton(color: string): HTMLButtonElement {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "swatch";
    button.dataset.color = color;
    button.title = color;
    button.style.setProperty("--swatch", color.toLowerCase());
    return button;
}

/**
 * Fills the text colour palette and the shape colour row with the palette's swatches: the text
 * palette holds only them, the shape row has them between its "none" swatch and its custom colour.
 */
export function fillPalettes(root: ParentNode = document): void {
    root.querySelector(".text-color-pop .mini-palette")?.replaceChildren(...PALETTE.map(swatchButton));
    const none = root.querySelector("#shapeColorRow .swatch.is-none");
    if (none) {
        for (const old of root.querySelectorAll("#shapeColorRow button.swatch:not(.is-none)")) {
            old.remove();
        }
        none.after(...PALETTE.map(swatchButton));
    }
}
