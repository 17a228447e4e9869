// The artboards side panel and the arrange button under it.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";

export function closeSidePanel(): void {
    document.body.classList.remove("side-panel-open");
    document.getElementById("sidePanel")?.classList.remove("is-open");
    document.getElementById("sidePanelToggle")?.classList.remove("is-open");
}

/** The arrange button shows with two or more artboards. */
export function updateArrangeButton(state: EditorState = editor): void {
    const button = document.getElementById("arrangeFab");
    if (button) {
        button.hidden = state.artboards.length < 2;
    }
}
