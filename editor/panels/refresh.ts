// Bringing the controls around the canvas up to date with the board after a change: the zoom label
// and the board's name in the top bar. Later panels (the selection summary, the artboards list, the
// toolbars that follow the selection) join this one refresh.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { refreshBoardTitle } from "../page/topbar";
import { refreshFloatingToolbars } from "./floating";

export function refreshPanels(state: EditorState = editor): void {
    const zoom = document.getElementById("zoomLabel");
    if (zoom) {
        zoom.textContent = `${Math.round(state.viewport.zoom * 100)}%`;
    }
    refreshBoardTitle();
    refreshFloatingToolbars(state);
}
