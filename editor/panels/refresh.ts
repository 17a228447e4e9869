// Bringing every control outside the canvas in line with the board after a change, in one fixed
// order: the arrange button, the zoom label, the board's name and folder in the top bar, the
// artboard tool's preset, the selection summary, then the artboards list and the toolbars that
// follow the selection.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { refreshBoardTitle } from "../page/topbar";
import { selectionSummary } from "./selection_summary";
import { renderArtboardList, updateArrangeButton } from "./side_panel";
import { refreshFloatingToolbars } from "./floating";

function refreshZoomLabel(state: EditorState): void {
    const label = document.getElementById("zoomLabel");
    if (label) {
        label.textContent = `${Math.round(state.viewport.zoom * 100)}%`;
    }
}

/** The artboard tool shows the preset new artboards get, and its menu marks that one. */
function refreshArtboardTool(state: EditorState): void {
    const preset = state.artboardPreset || "16:9";
    const label = document.getElementById("artboardToolLabel");
    if (label) {
        label.textContent = preset;
    }
    for (const option of document.querySelectorAll<HTMLElement>("[data-tool-preset]")) {
        option.classList.toggle("is-active", option.dataset.toolPreset === preset);
    }
}

function refreshSelectionInfo(state: EditorState): void {
    const info = document.getElementById("selectionInfo");
    if (info) {
        info.textContent = selectionSummary(state);
    }
}

/** The refresh steps in the order they run; later ones may read what earlier ones laid out. */
const PANEL_STEPS: ReadonlyArray<(state: EditorState) => void> = [
    updateArrangeButton,
    refreshZoomLabel,
    () => refreshBoardTitle(),
    refreshArtboardTool,
    refreshSelectionInfo,
    renderArtboardList,
    // The text, shape and arrange toolbars that follow the selection, and an open text's editor.
    refreshFloatingToolbars,
];

/** Brings the panels up to date with `state`; called after nearly every change, with a redraw. */
export function refreshPanels(state: EditorState = editor): void {
    if (typeof document === "undefined") {
        return;
    }
    for (const step of PANEL_STEPS) {
        step(state);
    }
}
