// What the page does once the editor's board has been replaced: the board model only changes the
// records; stopping sound, the picture cache, the floating controls, the panels and the canvas follow
// here.
import { boardServices } from "../board/services";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";

/** After a board was loaded: voice notes it lacks stop, its pictures decode, and it is shown. */
export function showLoadedBoard(state: EditorState = editor): void {
    const { pictures, hooks } = boardServices;
    hooks.stopOrphanedVoice();
    pictures.rebuildPictureCache(state);
    hooks.closeFloatingControls();
    hooks.refreshPanels();
    hooks.requestRedraw();
}

/** After the board was emptied for a new one: every voice note stops and no picture stays cached. */
export function forgetEmptiedBoard(): void {
    const { pictures, hooks } = boardServices;
    hooks.stopAllVoice();
    pictures.clearPictureCache();
}
