// The controls that float over the canvas next to what they edit: the text editor, the text and
// shape toolbars, the picture arrange toolbar and the artboard preset menu.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { refreshArrangeToolbar } from "../text_shapes/arrange_toolbar";
import { hideShapeToolbar, refreshShapeToolbar } from "../text_shapes/shape_toolbar";
import { syncTextEditor } from "../text_shapes/text_edit";
import { hideTextToolbar, refreshTextToolbar } from "../text_shapes/text_toolbar";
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
