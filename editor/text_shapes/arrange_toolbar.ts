// The picture arrange toolbar `selectionToolbar` over two or more selected pictures, and arranging
// them as one undoable change.
import { boundsOf } from "../board/geometry";
import { reassignParents } from "../board/parents";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { applyChange } from "../commands/change";
import { arrangeToolbarAnchor, windowSize } from "../panels/placement";
import { arrangeLayout, isArrangeLayout, selectedPictures, type ArrangeLayout } from "./arrange";

const TOOLBAR_ID = "selectionToolbar";

/** Shows the toolbar over two or more selected pictures (other kinds do not count), unless a text is open. */
export function refreshArrangeToolbar(state: EditorState = editor): void {
    const toolbar = document.getElementById(TOOLBAR_ID);
    if (!toolbar) {
        return;
    }
    const pictures = selectedPictures(state.nodes, state.selectedIds);
    const bounds = boundsOf(pictures);
    if (pictures.length < 2 || !bounds || state.editingTextId !== null || state.view !== "canvas") {
        toolbar.classList.remove("is-open");
        return;
    }
    const box = {
        x: bounds.x,
        y: bounds.y,
        width: bounds.right - bounds.x,
        height: bounds.bottom - bounds.y,
    };
    const at = arrangeToolbarAnchor(box, state.viewport, windowSize());
    // The point is the toolbar's bottom centre.
    toolbar.style.left = `${at.x}px`;
    toolbar.style.top = `${at.y}px`;
    toolbar.style.transform = "translate(-50%, -100%)";
    toolbar.classList.add("is-open");
}

/**
 * Lays the selected pictures out by `layout` as one undoable change and gives them the artboards
 * under their new centres. Nothing with fewer than two pictures selected.
 */
export function arrangePictures(layout: ArrangeLayout, state: EditorState = editor): void {
    const pictures = selectedPictures(state.nodes, state.selectedIds);
    if (pictures.length < 2) {
        return;
    }
    applyChange(() => {
        const boxes = arrangeLayout(pictures, layout);
        for (const picture of pictures) {
            Object.assign(picture, boxes.get(picture.id));
        }
        reassignParents(pictures, state.artboards);
        return true;
    }, state);
}

/** Wires the layout buttons; presses on the toolbar stay off the canvas under it. */
export function installArrangeToolbar(state: EditorState = editor): void {
    const toolbar = document.getElementById(TOOLBAR_ID);
    toolbar?.addEventListener("click", (event) => {
        const layout = (event.target as Element | null)?.closest<HTMLElement>("[data-selection-layout]")
            ?.dataset.selectionLayout;
        if (isArrangeLayout(layout)) {
            arrangePictures(layout, state);
        }
    });
}
