// What the page does once the editor's board has been replaced: the board model only changes the
// records; stopping sound, the picture cache, the floating controls, the panels and the canvas follow
// here.
import { closeFloatingControls } from "../panels/floating";
import { refreshPanels } from "../panels/refresh";
import { clearPictureCache, rebuildPictureCache } from "../render/pictures";
import { requestRedraw } from "../render/redraw";
import { localStore } from "../store/index";
import { stopAllVoice, stopOrphanedVoice } from "../voice/playback";
import { assetsWithContent, loadSnapshot } from "../board/snapshot";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";

/**
 * Makes a stored board the editor's. The browser preview keeps picture contents in its local store,
 * apart from the board: the contents the board brings are kept there first, and a picture the board
 * has without content takes the kept one. With the shell the store keeps nothing.
 */
export async function loadStoredBoard(snapshot: unknown, path: string | null): Promise<void> {
    await Promise.all(assetsWithContent(snapshot).map((record) => localStore.writeLocalAsset(record)));
    loadSnapshot(snapshot, path, await localStore.readLocalAssets());
}

/** After a board was loaded: voice notes it lacks stop, its pictures decode, and it is shown. */
export function showLoadedBoard(state: EditorState = editor): void {
    stopOrphanedVoice(state);
    rebuildPictureCache(state);
    closeFloatingControls();
    refreshPanels(state);
    requestRedraw();
}

/** After the board was emptied for a new one: every voice note stops and no picture stays cached. */
export function forgetEmptiedBoard(): void {
    stopAllVoice();
    clearPictureCache();
}
