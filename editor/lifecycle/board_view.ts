// What the page does once the editor's board has been replaced: the board model only changes the
// records; stopping sound, the picture cache, the floating controls, the panels and the canvas follow
// here.
import { closeFloatingControls } from "../panels/floating";
import { refreshPanels } from "../panels/refresh";
import {
    clearPictureCache,
    onPictureSettled,
    pictureProgress,
    rebuildPictureCache,
} from "../render/pictures";
import { requestRedraw } from "../render/redraw";
import { setStatus } from "../page/status";
import { localStore } from "../store";
import { stopAllVoice, stopOrphanedVoice } from "../voice/playback";
import { assetsWithContent, loadSnapshot } from "../board/snapshot";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { fetchFileCardContents } from "./referenced_content";

/**
 * Makes a stored board the editor's. The browser preview keeps picture contents in its local store,
 * apart from the board: the contents the board brings are kept there first, and a picture the board
 * has without content takes the kept one. With the shell the store keeps nothing.
 */
export async function loadStoredBoard(
    snapshot: unknown,
    path: string | null,
    assetBase: string | null = null,
): Promise<void> {
    await Promise.all(assetsWithContent(snapshot).map((record) => localStore.writeLocalAsset(record)));
    const kept = await localStore.readLocalAssets();
    const fetched = assetBase ? await fetchFileCardContents(snapshot, assetBase) : new Map<string, string>();
    loadSnapshot(snapshot, path, kept);
    for (const [id, dataUrl] of fetched) {
        const asset = editor.assets.get(id);
        if (asset) {
            editor.assets.set(id, { ...asset, dataUrl });
        }
    }
    editor.assetBase = assetBase;
}

/** After a board was loaded: voice notes it lacks stop, its pictures decode, and it is shown. */
export function showLoadedBoard(state: EditorState = editor): void {
    stopPictureProgress();
    stopOrphanedVoice(state);
    rebuildPictureCache(state);
    closeFloatingControls();
    refreshPanels(state);
    requestRedraw();
}

let stopProgress: (() => void) | null = null;

function stopPictureProgress(): void {
    stopProgress?.();
    stopProgress = null;
}

/**
 * Shows "打开中 {i}/{n}" in the status line while the pictures of a board just opened arrive, then
 * `word` (with its tooltip) once every picture is there or has failed. The board is on screen
 * meanwhile, pictures drawn as they come.
 */
export function showPictureProgress(word: string): void {
    stopPictureProgress();
    const show = (): boolean => {
        const { settled, total } = pictureProgress();
        if (settled >= total) {
            setStatus(word, word);
            return true;
        }
        setStatus(`打开中 ${settled}/${total}`, word);
        return false;
    };
    if (show()) {
        return;
    }
    const stop = onPictureSettled(() => {
        if (show()) {
            stop();
            stopProgress = null;
        }
    });
    stopProgress = stop;
}

/** After the board was emptied for a new one: every voice note stops and no picture stays cached. */
export function forgetEmptiedBoard(): void {
    stopPictureProgress();
    stopAllVoice();
    clearPictureCache();
}
