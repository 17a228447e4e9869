// The controls that float over the canvas next to what they edit: the text editor, the text and
// shape toolbars, the picture arrange toolbar and the artboard preset menu.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { installArrangeToolbar, refreshArrangeToolbar } from "../text_shapes/arrange_toolbar";
import { installShapePalette, openShapePalette } from "../text_shapes/palette";
import { hideShapeToolbar, installShapeToolbar, refreshShapeToolbar } from "../text_shapes/shape_toolbar";
import { installTextEditor, syncTextEditor } from "../text_shapes/text_edit";
import { hideTextToolbar, installTextToolbar, refreshTextToolbar } from "../text_shapes/text_toolbar";
import { closeArtboardPresetMenu } from "./artboard_preset_menu";

/**
 * Closes the controls that float over the canvas next to what they edit: the shape and text
 * toolbars and the artboard preset menu. They belong to a selection that is going away.
 */
export function closeFloatingControls(): void {
    hideShapeToolbar();
    hideTextToolbar();
    closeArtboardPresetMenu();
}

/** Brings the toolbars that follow the selection, and the open text editor, in line with the state. */
export function refreshFloatingToolbars(state: EditorState = editor): void {
    refreshShapeToolbar(state);
    refreshTextToolbar(state);
    refreshArrangeToolbar(state);
    if (state.editingTextId !== null) {
        syncTextEditor(state);
    }
}

/**
 * Wires the text editor, the toolbars and the shape palette. A change of the window's size moves
 * them with the board and keeps them inside the window.
 */
export function installFloatingControls(state: EditorState = editor): void {
    installTextEditor(state);
    installTextToolbar(state);
    installShapeToolbar(state);
    installShapePalette(state);
    installArrangeToolbar(state);
    window.addEventListener("resize", () => {
        refreshFloatingToolbars(state);
        if (document.getElementById("shapePalette")?.classList.contains("is-open")) {
            openShapePalette(state);
        }
    });
}
