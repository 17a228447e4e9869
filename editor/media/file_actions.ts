// The file actions bar under a selected file card ("打开" / "保存"), and the two actions it offers:
// opening the card's file with the system's application and saving a copy of it.
import { editor } from "../board/state";
import type { AssetRecord, BoardNode, EditorState } from "../board/types";
import { bridge } from "../page/bridge";
import { dialogStartFolders, errorText } from "../lifecycle/paths";
import { showToast } from "../page/toast";
import { worldToScreen } from "../render/viewport";

/** Inline content the shell opens or saves: 32 MB. */
export const INLINE_ASSET_LIMIT = 32 * 1024 * 1024;
const FALLBACK_NAME = "VistaLoom File";

let target: string | null = null;

function bar(): HTMLElement | null {
    return document.getElementById("fileActions");
}

/** The file an asset stands for on this machine, or "". */
export function localPathOf(asset: AssetRecord): string {
    const loose = asset as AssetRecord & { path?: unknown; localPath?: unknown };
    for (const candidate of [asset.sourcePath, loose.path, loose.localPath]) {
        if (typeof candidate === "string" && candidate !== "") {
            return candidate;
        }
    }
    return "";
}

/** True when the asset can be opened or saved: a local file, or inline content within the limit. */
export function canActOnAsset(asset: AssetRecord): boolean {
    if (localPathOf(asset) !== "") {
        return true;
    }
    return Boolean(asset.dataUrl) && (asset.fileSize ?? 0) <= INLINE_ASSET_LIMIT;
}

function assetOf(node: BoardNode, state: EditorState): AssetRecord | undefined {
    return node.assetId === undefined ? undefined : state.assets.get(node.assetId);
}

/** Offers the bar for a file card selected alone. */
export function showFileActions(node: BoardNode, state: EditorState = editor): void {
    const element = bar();
    const asset = assetOf(node, state);
    if (!element || !asset) {
        return;
    }
    if (!canActOnAsset(asset)) {
        hideFileActions();
        return;
    }
    target = node.id;
    for (const button of element.querySelectorAll("button")) {
        button.disabled = false;
    }
    element.hidden = false;
    element.style.visibility = "hidden";
    placeFileActions(state);
}

/** Places the bar below its card (above it when there is no room); runs before every redraw. */
export function placeFileActions(state: EditorState = editor): void {
    const element = bar();
    if (!element || element.hidden || target === null) {
        return;
    }
    const node = state.nodes.find((candidate) => candidate.id === target);
    if (!node || node.type !== "document" || !state.selectedIds.has(node.id)) {
        hideFileActions();
        return;
    }
    const bottom = worldToScreen({ x: node.x + node.width / 2, y: node.y + node.height }, state.viewport);
    const top = worldToScreen({ x: node.x + node.width / 2, y: node.y }, state.viewport);
    const { width, height } = element.getBoundingClientRect();
    const left = Math.max(12, Math.min(window.innerWidth - width - 12, bottom.x - width / 2));
    const below = bottom.y + 10 + height + 12 <= window.innerHeight;
    element.style.left = `${left}px`;
    element.style.top = `${below ? bottom.y + 10 : Math.max(64, top.y - height - 10)}px`;
    element.style.visibility = "visible";
}

/** Hides the bar and forgets its card. */
export function hideFileActions(): void {
    target = null;
    const element = bar();
    if (element) {
        element.hidden = true;
    }
}

/** "打开": the file opens in the application the system associates with it. */
export async function openAsset(asset: AssetRecord): Promise<void> {
    if (!bridge.available) {
        showToast("浏览器预览不能打开本地路径，请用桌面版。", 5000);
        return;
    }
    try {
        const path = localPathOf(asset);
        if (path) {
            await bridge.invoke("open_asset_path", { path });
        } else if (asset.dataUrl && (asset.fileSize ?? 0) <= INLINE_ASSET_LIMIT) {
            await bridge.invoke("open_asset_externally", {
                name: asset.name || FALLBACK_NAME,
                dataUrl: asset.dataUrl,
            });
        }
    } catch (error) {
        console.error("openAsset", error);
        showToast(`打开失败: ${errorText(error)}`);
    }
}

/** "保存": a copy of the file, through the save dialog. */
export async function saveAssetCopy(asset: AssetRecord): Promise<void> {
    if (!bridge.available) {
        showToast("浏览器预览不能复制本地路径，请用桌面版。", 5000);
        return;
    }
    try {
        const path = localPathOf(asset);
        let answer: unknown = null;
        if (path) {
            answer = await bridge.invoke("copy_asset_file", {
                path,
                suggestedName: asset.name || FALLBACK_NAME,
                startFolders: dialogStartFolders(),
            });
        } else if (asset.dataUrl && (asset.fileSize ?? 0) <= INLINE_ASSET_LIMIT) {
            answer = await bridge.invoke("save_asset_file", {
                name: asset.name || FALLBACK_NAME,
                dataUrl: asset.dataUrl,
                startFolders: dialogStartFolders(),
            });
        }
        if (answer) {
            showToast("已存到本地");
        }
    } catch (error) {
        console.error("saveAssetCopy", error);
        showToast(`另存失败: ${errorText(error)}`, 6000);
    }
}

/** A double-click on a file card opens its file, when the bar would be offered for it. */
export function openFileCard(node: BoardNode, state: EditorState = editor): void {
    const asset = assetOf(node, state);
    if (asset && canActOnAsset(asset)) {
        void openAsset(asset);
    }
}

/** Connects the bar's buttons; a press on the bar never reaches the canvas below it. */
export function installFileActions(state: EditorState = editor): void {
    const element = bar();
    if (!element) {
        return;
    }
    element.addEventListener("pointerdown", (event) => event.stopPropagation());
    element.addEventListener("click", (event) => {
        const button = (event.target as Element | null)?.closest<HTMLElement>("[data-file-action]");
        const node = state.nodes.find((candidate) => candidate.id === target);
        const asset = node ? assetOf(node, state) : undefined;
        if (!button || !asset) {
            return;
        }
        hideFileActions();
        if (button.dataset.fileAction === "open") {
            void openAsset(asset);
        } else if (button.dataset.fileAction === "save") {
            void saveAssetCopy(asset);
        }
    });
}
