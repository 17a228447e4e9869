// The controls that float over the canvas next to what they edit.
import { closeArtboardPresetMenu } from "./artboard_preset_menu";

/**
 * Closes the controls that float over the canvas next to what they edit: the shape and text
 * toolbars and the artboard preset menu. They belong to a selection that is going away.
 */
export function closeFloatingControls(): void {
    for (const id of ["shapeInspector", "textInspector"]) {
        document.getElementById(id)?.classList.remove("is-open");
    }
    closeArtboardPresetMenu();
}
