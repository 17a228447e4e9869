import { normalizeBoard } from "../board/normalize";
import { BOARD_EXTENSION, defaultViewport } from "../board/presets";
import { editor } from "../board/state";
import type { AssetRecord, BoardNode, Viewport } from "../board/types";
import { bootRecord, type BootState } from "./boot_record";
import { bridge, type BridgeClient } from "../page/bridge";
import { showView } from "../home/home_view";
import { markChanged } from "./saving";
import { isRecord } from "../board/records";
import { rebuildPictureCache } from "../render/pictures";
import { localStore } from "../store";
import { requestOpenProject } from "./open_requests";
import { listenForNativeDrops } from "../import/routes";
import { openedBoardCount } from "./opening";
import { platformText } from "../page/platform_words";
import { loadRecent } from "../home/recent";
import { readSetting, WORKSPACE_PATH_KEY } from "../page/settings";
import { setStatus, setStatusTooltip } from "../page/status";
import { alertUser } from "../page/confirm";

/** Why a file given from outside was not opened. */
export const NOT_A_BOARD = "不是 VistaLoom 情绪板文件 (.vistaloom)";

/** The shell announces boards opened from outside the app with this event; the payload is an array of paths. */
export const OPEN_PROJECT_FILES_EVENT = "vistaloom://open-project-files";

type OpenByPath = (path: string) => unknown;

/**
 * Starts the page: takes the remembered workspace folder, connects to the shell when there is one,
 * reads the recent list, re-grants the remembered workspace, restores the browser preview's board, and shows the home view. Marks the
 * document root with `data-boot` = "ready" (or "failed") when done.
 */
export async function bootEditor(client: BridgeClient = bridge): Promise<void> {
    editor.workspacePath = readSetting(WORKSPACE_PATH_KEY) ?? "";
    const record = bootRecord();
    record.state = "booting";
    document.documentElement.dataset.boot = "booting";
    // A board the app was launched with is opened alongside the boot and may be shown before the
    // boot ends; the home view must not then cover it.
    const boardsOpenedBefore = openedBoardCount();
    try {
        await connectShell(client);
        loadRecent();
        if (client.available && editor.workspacePath) {
            await restoreWorkspace(client);
        }
        if (client.available) {
            // A board kept by an earlier run in a browser is not this app's; nothing waits for this.
            localStore.clearLocalStore().catch((error: unknown) => {
                console.warn("emptying the local store failed", error);
            });
        } else {
            const [stored, assets] = await Promise.all([
                localStore.readLocalDocument(),
                localStore.readLocalAssets(),
            ]);
            await restoreLocalBoard(stored, assets);
        }
        if (openedBoardCount() === boardsOpenedBefore) {
            rebuildPictureCache();
            showView("home");
        }
        finishBoot("ready");
    } catch (error) {
        console.error("boot failed", error);
        setStatus("失败", "加载失败");
        finishBoot("failed");
    }
}

function finishBoot(state: BootState): void {
    bootRecord().state = state;
    document.documentElement.dataset.boot = state;
}

/**
 * Loads the shell's capabilities and, once they are known, marks the page as running on the desktop
 * and starts listening for boards opened from outside. A failing call only costs those extras: the
 * page still talks to the shell, since the bridge exists.
 */
async function connectShell(client: BridgeClient): Promise<void> {
    let capabilities;
    try {
        capabilities = await client.loadCapabilities();
    } catch (error) {
        console.error("desktop capabilities failed", error);
        return;
    }
    if (!capabilities) {
        return;
    }
    document.body.dataset.runtime = "desktop";
    setStatusTooltip(platformText(`Mac 外壳已连接 · ${capabilities.project_format ?? ""}`));
    // Not awaited: a board opened at launch may arrive while the rest of the boot goes on.
    void listenForNativeDrops(client);
    void listenForOpenedFiles(client);
}

/** Asks the shell to grant the remembered workspace folder again; a refusal asks the user for it. */
async function restoreWorkspace(client: BridgeClient): Promise<void> {
    try {
        const granted = await client.invoke("restore_workspace_folder", { path: editor.workspacePath });
        editor.workspaceNeedsAuthorization = !granted;
    } catch (error) {
        console.error("restore_workspace_folder", error);
        editor.workspaceNeedsAuthorization = true;
    }
}

/**
 * Opens the boards the shell reports: those announced by the opened-files event from now on, and
 * those queued before the page existed (the app launched by opening a file). Only the first path
 * of each delivery is opened; one window shows one board.
 */
export async function listenForOpenedFiles(
    client: BridgeClient,
    openByPath: OpenByPath = requestOpenProject,
): Promise<void> {
    try {
        // Subscribe before taking the queue, so a file opened in between is announced, not lost.
        await client.listen(OPEN_PROJECT_FILES_EVENT, (event) => {
            void openFirstPath(event.payload, openByPath);
        });
        const pending = await client.invoke("take_pending_open_paths");
        await openFirstPath(pending, openByPath);
    } catch (error) {
        console.error("opened files subscription failed", error);
    }
}

async function openFirstPath(paths: unknown, openByPath: OpenByPath): Promise<void> {
    if (!Array.isArray(paths) || typeof paths[0] !== "string") {
        return;
    }
    // The shell hands on files that are not boards (extension "vistaloom" exactly, as it checks) only
    // when nothing else was given, so that the window can say why nothing opened.
    if (!paths[0].endsWith(BOARD_EXTENSION)) {
        setStatus("失败", "打开失败");
        alertUser(`打开失败: ${NOT_A_BOARD}: ${paths[0]}`);
        return;
    }
    try {
        await openByPath(paths[0]);
    } catch (error) {
        console.error("opening a board from outside failed", error);
    }
}

function hasContent(record: unknown): record is AssetRecord {
    return isRecord(record) && typeof record.dataUrl === "string" && record.dataUrl !== "";
}

/** A stored view when its numbers can be drawn with, else the default view. */
function storedViewport(value: unknown): Viewport {
    if (!isRecord(value)) {
        return defaultViewport();
    }
    const { x, y, zoom } = value;
    const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);
    return finite(x) && finite(y) && finite(zoom) && zoom > 0 ? { x, y, zoom } : defaultViewport();
}

/** The starter board that early versions of the preview stored for a first visit. */
export function isOldStarterBoard(nodes: readonly unknown[]): boolean {
    const records = nodes.filter(isRecord);
    const artboards = records.filter((node) => node.type === "artboard");
    const hasStarterFrame = artboards.some((node) => node.name === "Moodboard 01");
    const hasStarterText = records.some((node) => node.type === "text" && node.text === "把参考图拖进来");
    return records.length === 2 && artboards.length === 1 && hasStarterFrame && hasStarterText;
}

/**
 * Makes the board the browser preview stored on its last visit the editor's board (it has no
 * file). Its asset records are merged with the stored ones, a stored record winning; content that
 * only the document carries is stored now, and a record without content is kept as it stands.
 */
export async function restoreLocalBoard(
    stored: unknown,
    storedAssets: Record<string, AssetRecord>,
): Promise<void> {
    if (!isRecord(stored)) {
        editor.assets = new Map(Object.entries(storedAssets));
        return;
    }
    let changed = false;
    const { artboards, nodes } = normalizeBoard(stored);
    const referenced = new Set(nodes.map((node: BoardNode) => node.assetId).filter(Boolean));
    const assets = new Map(Object.entries(storedAssets).filter(([id]) => referenced.has(id)));
    const ownAssets = isRecord(stored.assets) ? stored.assets : {};
    for (const [id, record] of Object.entries(ownAssets)) {
        if (!referenced.has(id) || assets.has(id) || !isRecord(record)) {
            continue;
        }
        if (hasContent(record)) {
            // Content that only an older document carried moves to the assets store, once;
            // content that no node uses any more is left behind.
            assets.set(id, record);
            await localStore.writeLocalAsset(record);
            changed = true;
        } else {
            // A record without content (a file card's, whose file stays on disk) still names the
            // file, its size and type; the document is the only place that keeps it.
            assets.set(id, record as unknown as AssetRecord);
        }
    }
    editor.artboards = artboards;
    editor.nodes = nodes;
    editor.assets = assets;
    editor.projectName = typeof stored.name === "string" && stored.name ? stored.name : editor.projectName;
    editor.viewport = storedViewport(stored.viewport);
    editor.projectFilePath = null;
    if (!Array.isArray(stored.artboards) && artboards.length > 0) {
        changed = true;
    }
    // Both the artboards list and the old layout (artboards among the nodes) are checked.
    const storedNodes: unknown[] = Array.isArray(stored.nodes) ? stored.nodes : [];
    const storedArtboards: unknown[] = Array.isArray(stored.artboards) ? stored.artboards : [];
    if (isOldStarterBoard([...storedNodes, ...storedArtboards])) {
        editor.viewport = defaultViewport();
        changed = true;
    }
    if (changed) {
        markChanged();
    }
}
