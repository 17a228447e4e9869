// The palettes: the colour swatches of the text toolbar and the shape toolbar, made from the one
// colour palette so that both offer the same colours in the same order, and the shape palette.
import { PALETTE, SHAPE_KINDS } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState, ShapeKind } from "../board/types";
import { setTool } from "../input/tools";
import { hideFileActions } from "../media/file_actions";
import { placePalette } from "../panels/placement";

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

// The shape palette: a popover beside the shape tool button that chooses the kind of the next shape.

const SHAPE_PALETTE_ID = "shapePalette";

/** Opens `palette` beside `anchor`; an open one stays open and is placed again. */
export function openPalette(palette: HTMLElement, anchor: HTMLElement, state: EditorState = editor): void {
    for (const option of palette.querySelectorAll<HTMLElement>("[data-shape]")) {
        option.classList.toggle("is-active", option.dataset.shape === state.shapeStyle.shape);
    }
    palette.classList.add("is-open");
    placePalette(palette, anchor);
}

/** Opens the shape palette beside the shape tool button. */
export function openShapePalette(state: EditorState = editor): void {
    const palette = document.getElementById(SHAPE_PALETTE_ID);
    const anchor = document.getElementById("shapeTool");
    if (palette && anchor) {
        openPalette(palette, anchor, state);
    }
}

/** Closes the popover palettes and hides the file actions bar. */
export function closePalettes(): void {
    document.getElementById(SHAPE_PALETTE_ID)?.classList.remove("is-open");
    hideFileActions();
}

function isShapeKind(value: string | undefined): value is ShapeKind {
    return SHAPE_KINDS.some((info) => info.kind === value);
}

/**
 * Wires the palette's kind buttons (each chooses the kind and the shape tool), and closes the
 * palettes on a press anywhere outside them, the file actions bar and the text and shape tool buttons.
 * The canvas keeps its presses to itself and closes them on its own.
 */
export function installShapePalette(state: EditorState = editor): void {
    const palette = document.getElementById(SHAPE_PALETTE_ID);
    palette?.addEventListener("click", (event) => {
        const option = (event.target as Element | null)?.closest<HTMLElement>("[data-shape]");
        const kind = option?.dataset.shape;
        if (!isShapeKind(kind)) {
            return;
        }
        state.shapeStyle.shape = kind;
        setTool("shape", state);
        closePalettes();
    });
    window.addEventListener("pointerdown", (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target?.closest(`#${SHAPE_PALETTE_ID}, #fileActions, #textTool, #shapeTool`)) {
            closePalettes();
        }
    });
}
