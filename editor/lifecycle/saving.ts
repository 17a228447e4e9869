// Keeping the open board saved. Every change is reported here (`markChanged`); the report marks the
// board dirty and schedules a save. With the shell the board is written to its file through one
// save queue, or created in the workspace folder first; without a workspace the user saves through
// the save dialog. In the browser preview the board goes to the local browser store.
import { buildSnapshot, withoutHeldContent } from "../board/snapshot";
import { editor } from "../board/state";
import type { BoardSnapshot, EditorState } from "../board/types";
import { isAuthRequired } from "../page/auth";
import { bridge } from "../page/bridge";
import { logFailure } from "../page/log";
import {
    boardThumbnail,
    dropThumbnailCache,
    thumbnailsDiffer,
    waitForThumbnailPictures,
} from "../render/thumbnail";
import { refreshPanels } from "../panels/refresh";
import { localStore } from "../store";
import { alertUser } from "../page/confirm";
import { dialogStartFolders, errorText, failureText, NO_WORKSPACE_HINT } from "./paths";
import { chooseAction } from "../page/confirm";
import { addRecent, refreshRecentThumbnail } from "../home/recent";
import { setStatus } from "../page/status";
import { refreshWindowTitle } from "../page/topbar";
import { refreshWorkspaceList } from "../home/workspace_list";
import { contentsForWrite, releaseHeldContents, stageNewContents } from "./staged_content";

/** Quiet time after the last change before a board with a file is written. */
export const CHANGE_SAVE_DELAY_MS = 1200;
/** Quiet time after the last change otherwise (local store, workspace creation, the waiting state). */
export const NO_FILE_SAVE_DELAY_MS = 450;
/** Quiet time after the last pan or zoom before the view is saved. */
export const VIEW_SAVE_DELAY_MS = 2000;

/** What the shell answers for a board file: `ProjectFileResult`. */
export interface ProjectFileResult {
    path?: string;
    name?: string;
    snapshot?: unknown;
    /** For a board opened by reference: where the shell serves the contents left out of `snapshot`. */
    assetBase?: string;
}

type Timer = ReturnType<typeof setTimeout>;

let changeTimer: Timer | null = null;
let viewTimer: Timer | null = null;
let creation: Promise<boolean> | null = null;
// Each save to the board's file starts once the previous one has settled, so two writes of one file
// never overlap and they reach the shell in the order they were asked for.
let saveQueue: Promise<unknown> = Promise.resolve();
// The browser preview's writes of its one board document, in request order: a write that waited
// longer for its pictures must not land after a newer one.
let localQueue: Promise<unknown> = Promise.resolve();
// Counts change reports and view changes, so a save can tell whether it wrote the latest state.
let changeSerial = 0;
// Counts board replacements; work begun for one board must not land on the next.
let boardGeneration = 0;
const snapshotsInFlight = new Set<Promise<unknown>>();

/** A board's file and the asset contents that file is known to hold. */
interface BoardFile {
    path: string | null;
    /** Ids of the assets whose content the file holds: what a write to it may leave out. */
    held: Set<string>;
}

// The files of boards that were replaced while saves of them still waited in the queue.
const filesOfLeftBoards = new Map<number, BoardFile>();

/** The file of the board of `generation`: the open board's, or the one a left board last had. */
function boardFile(generation: number): BoardFile | undefined {
    if (generation === boardGeneration) {
        return { path: editor.projectFilePath, held: editor.persistedAssetIds };
    }
    return filesOfLeftBoards.get(generation);
}

/** Records what the file at `path` holds now, if the board of `generation` still has that file. */
function noteFileHolds(generation: number, path: string, held: Set<string>): void {
    if (generation === boardGeneration) {
        if (editor.projectFilePath === path) {
            editor.persistedAssetIds = held;
        }
        return;
    }
    const left = filesOfLeftBoards.get(generation);
    if (left?.path === path) {
        left.held = held;
    }
}

/** The path of the file of the board of `generation`, or null. */
export function boardFilePath(generation: number): string | null {
    return boardFile(generation)?.path ?? null;
}

/** Records that the board of `generation` now has its file at `path` (a rename that answered late). */
export function moveBoardFile(generation: number, path: string): void {
    if (generation === boardGeneration) {
        editor.projectFilePath = path;
        return;
    }
    const left = filesOfLeftBoards.get(generation);
    if (left) {
        left.path = path;
    }
}

/** Which board is open: changes with every replacement of the board. */
export function currentBoardGeneration(): number {
    return boardGeneration;
}

function hasFile(): boolean {
    return Boolean(editor.projectFilePath);
}

/**
 * The board's records as they are now, copied deep enough that later edits do not reach them:
 * editing replaces or changes node and artboard fields, and adds assets and persisted ids.
 */
function boardAsItIsNow(): EditorState {
    return {
        ...editor,
        nodes: editor.nodes.map((node) => ({ ...node })),
        artboards: editor.artboards.map((artboard) => ({ ...artboard })),
        assets: new Map(editor.assets),
        viewport: { ...editor.viewport },
        persistedAssetIds: new Set(editor.persistedAssetIds),
    };
}

/** How long a snapshot waits for each picture its thumbnail shows. */
export const THUMBNAIL_PICTURE_WAIT_MS = 900;

/** `state` as a snapshot with its thumbnail, drawn once the pictures it shows have decoded (or not in time). */
export async function drawnSnapshot(inlineAssets: boolean, state: EditorState): Promise<BoardSnapshot> {
    await waitForThumbnailPictures(THUMBNAIL_PICTURE_WAIT_MS, state);
    dropThumbnailCache();
    return buildSnapshot(inlineAssets, boardThumbnail(state), state);
}

/**
 * A snapshot of the board as it is at the call. With `inlineAssets` every asset carries its
 * content: which contents a write may leave out depends on what the target file holds when the
 * write starts, not when it was asked for (`withoutHeldContent`). Building one first waits for
 * pictures the thumbnail needs and then draws the thumbnail from the open board; the flow keeps
 * track of the builds under way so that it can let them finish before it replaces the board.
 */
function takeSnapshot(inlineAssets: boolean): Promise<BoardSnapshot> {
    const snapshot = drawnSnapshot(inlineAssets, { ...boardAsItIsNow(), persistedAssetIds: new Set() });
    snapshotsInFlight.add(snapshot);
    const forget = (): void => {
        snapshotsInFlight.delete(snapshot);
    };
    snapshot.then(forget, forget);
    return snapshot;
}

/** The asset ids a board file holds once `snapshot` has been written to it. */
function assetIdsOf(snapshot: BoardSnapshot): Set<string> {
    return new Set(Object.keys(snapshot.assets));
}

function restartTimer(timer: Timer | null, delay: number, run: () => void): Timer {
    if (timer !== null) {
        clearTimeout(timer);
    }
    return setTimeout(run, delay);
}

/**
 * A save of the state at change `serial` has been written: the board is clean unless it changed
 * since. The window's title drops its unsaved mark then.
 */
function noteSaved(serial: number): void {
    if (serial === changeSerial) {
        editor.dirty = false;
    }
    refreshWindowTitle();
}

/** The change report of every editing operation: marks the board dirty and schedules a save. */
export function markChanged(): void {
    editor.dirty = true;
    refreshWindowTitle();
    changeSerial += 1;
    setStatus("保存中", "正在保存更改");
    if (bridge.available) {
        // New pictures travel to the shell now, while the save waits for the quiet time.
        stageNewContents(editor, editor.persistedAssetIds);
    }
    const delay = hasFile() && bridge.available ? CHANGE_SAVE_DELAY_MS : NO_FILE_SAVE_DELAY_MS;
    changeTimer = restartTimer(changeTimer, delay, () => {
        changeTimer = null;
        autoSave().catch(logFailure("autoSave"));
    });
}

/** After panning, zooming or fitting: saves the view a while later, without a word in the status line. */
export function scheduleViewSave(): void {
    editor.dirty = true;
    changeSerial += 1;
    viewTimer = restartTimer(viewTimer, VIEW_SAVE_DELAY_MS, () => {
        viewTimer = null;
        autoSave({ quiet: true }).catch(logFailure("autoSave"));
    });
}

/**
 * A picture of the board has decoded: the thumbnail of a board with a file may show more now. It is
 * not a change of the board, so nothing is written for it: the next write takes the new thumbnail,
 * and leaving the board writes it only if it differs from the file's (`saveOutdatedThumbnail`).
 * Opening a board thus leaves its file as it was.
 */
export function notePictureLoaded(): void {
    if (hasFile()) {
        editor.thumbnailOutdated = true;
    }
}

/**
 * On leaving a board that did not change: when a picture decoded since its file was written, the
 * thumbnail is drawn again and written only if it looks different from the one in the file.
 */
function saveOutdatedThumbnail(): Promise<void> {
    if (editor.dirty || !editor.thumbnailOutdated || !hasFile() || !bridge.available) {
        return Promise.resolve();
    }
    editor.thumbnailOutdated = false;
    return saveToProjectFile({ onlyForThumbnail: true });
}

/**
 * One save of the board by whatever route applies. `quiet` (the view save) keeps the word
 * "保存中" out of the status line. In the browser preview a failed write ends in the status line
 * and rejects.
 */
export async function autoSave({ quiet = false }: { quiet?: boolean } = {}): Promise<void> {
    if (bridge.available) {
        await ensureWorkspaceProjectFile();
        if (hasFile()) {
            await saveToProjectFile();
            return;
        }
        editor.dirty = true;
        // A failed creation in the workspace keeps its own failure in the status line; the hint
        // that no workspace is set would be wrong there.
        if (!editor.workspacePath) {
            setStatus("待保存", NO_WORKSPACE_HINT);
        }
        return;
    }
    await saveToLocalStore(quiet);
}

/** The browser preview's save: the board document (without contents) to the local store, in request order. */
async function saveToLocalStore(quiet: boolean): Promise<void> {
    const generation = boardGeneration;
    const serial = changeSerial;
    if (!quiet) {
        setStatus("保存中", "正在自动保存");
    }
    const snapshot = takeSnapshot(false);
    const step = localQueue.then(async () => {
        const taken = await snapshot;
        // The preview keeps one board: a write of a board that was replaced meanwhile would
        // overwrite the board that replaced it.
        if (generation !== boardGeneration) {
            return false;
        }
        await localStore.writeLocalDocument(taken);
        return true;
    });
    localQueue = step.catch(() => undefined);
    let written: boolean;
    try {
        written = await step;
    } catch (error) {
        if (generation === boardGeneration) {
            setStatus("失败", `本地保存失败：${failureText(error)}`);
        }
        throw error;
    }
    if (!written) {
        return;
    }
    noteSaved(serial);
    setStatus("已保存", "已自动保存");
}

/**
 * Creates the board's file in the workspace folder when the board has none yet and a workspace is
 * set; answers true when it did. One creation runs at a time: concurrent callers share it.
 */
export function ensureWorkspaceProjectFile(): Promise<boolean> {
    if (hasFile()) {
        return Promise.resolve(false);
    }
    if (!editor.workspacePath) {
        setStatus("待保存", NO_WORKSPACE_HINT);
        return Promise.resolve(false);
    }
    if (!bridge.available) {
        return Promise.resolve(false);
    }
    editor.workspaceNeedsAuthorization = false;
    if (creation) {
        return creation;
    }
    setStatus("创建中", "正在工作区创建文件...");
    creation = createInWorkspace().finally(() => {
        creation = null;
    });
    return creation;
}

async function createInWorkspace(): Promise<boolean> {
    const generation = boardGeneration;
    const serial = changeSerial;
    const workspacePath = editor.workspacePath;
    try {
        // A new file holds nothing yet: the snapshot carries every content.
        const snapshot = await takeSnapshot(true);
        const answer = await writeWithContents(snapshot, new Set(), null, (ready) =>
            bridge.invoke<ProjectFileResult>("create_workspace_project", {
                workspacePath,
                suggestedName: editor.projectName || "Untitled",
                snapshot: ready,
            }),
        );
        if (!answer?.path) {
            setStatus("失败", "工作区命令返回空结果");
            return false;
        }
        if (generation !== boardGeneration) {
            // Another board was opened meanwhile; the file belongs to the board that was left.
            void refreshWorkspaceList().catch(logFailure("refreshWorkspaceList"));
            return false;
        }
        editor.projectFilePath = answer.path;
        if (answer.name) {
            editor.projectName = answer.name;
        }
        editor.persistedAssetIds = assetIdsOf(snapshot);
        editor.fileThumbnail = snapshot.thumbnail;
        noteSaved(serial);
        addRecent(answer.path, answer.name, snapshot.thumbnail || boardThumbnail());
        await refreshWorkspaceList();
        refreshPanels();
        setStatus("已保存", "已在工作区创建");
        return true;
    } catch (error) {
        console.error("ensureWorkspaceProjectFile", error);
        if (isAuthRequired(error)) {
            editor.workspaceNeedsAuthorization = true;
        }
        setStatus("失败", `无法在工作区创建：${failureText(error)}`);
        return false;
    }
}

/**
 * Runs `write` with `snapshot` made ready for a file that holds the contents of `held` (new contents
 * staged with the shell, or inline), and lets the staged contents go once the write has ended.
 */
async function writeWithContents<T>(
    snapshot: BoardSnapshot,
    held: ReadonlySet<string>,
    assetBase: string | null,
    write: (ready: BoardSnapshot) => Promise<T>,
): Promise<T> {
    const contents = await contentsForWrite(snapshot, held, assetBase);
    try {
        return await write(contents.snapshot);
    } finally {
        contents.settle();
    }
}

/**
 * Runs `step` after every save queued before it has settled; the queue goes on whatever the step
 * does. Also used for renaming the board's file, so a rename never overtakes a write of the file.
 */
export function enqueueFileWork<T>(step: () => Promise<T>): Promise<T> {
    const run = saveQueue.then(step);
    saveQueue = run.catch(() => undefined);
    return run;
}

/**
 * Writes the board to its file through the save queue. The board is taken now; the write waits for
 * the saves queued before it, goes to the file the board has when it starts, and leaves out only
 * the contents that file holds at that moment. Settles when this save has run; its failure ends in
 * the status line, not in the promise. With `onlyForThumbnail` nothing is written unless the
 * thumbnail drawn now looks different from the file's.
 */
export async function saveToProjectFile({
    onlyForThumbnail = false,
}: { onlyForThumbnail?: boolean } = {}): Promise<void> {
    if (!hasFile() || !bridge.available) {
        return;
    }
    const generation = boardGeneration;
    const serial = changeSerial;
    const assetBase = editor.assetBase;
    const fileThumbnail = editor.fileThumbnail;
    const snapshot = takeSnapshot(true);
    try {
        const written = await enqueueFileWork(async () => {
            const taken = await snapshot;
            const file = boardFile(generation);
            const path = file?.path;
            if (!file || !path) {
                return null;
            }
            if (onlyForThumbnail && !(await thumbnailsDiffer(fileThumbnail, taken.thumbnail))) {
                return null;
            }
            try {
                await writeWithContents(withoutHeldContent(taken, file.held), file.held, assetBase, (ready) =>
                    bridge.invoke("save_project_to_path", { path, snapshot: ready }),
                );
            } catch (error) {
                // What the file holds after a failed write is not known: the next write sends
                // every content again.
                noteFileHolds(generation, path, new Set());
                throw error;
            }
            noteFileHolds(generation, path, assetIdsOf(taken));
            return { taken, path };
        });
        if (!written || generation !== boardGeneration) {
            return;
        }
        editor.fileThumbnail = written.taken.thumbnail;
        noteSaved(serial);
        // With a change report waiting for its own save, the board is not saved yet.
        if (changeTimer === null) {
            setStatus("已保存", "已保存到本地文件");
        }
        refreshRecentThumbnail(written.path, written.taken.thumbnail);
        localStore.clearLocalStore().catch((error: unknown) => {
            console.warn("emptying the local store failed", error);
        });
    } catch (error) {
        console.error("saveToProjectFile", error);
        if (generation !== boardGeneration) {
            // A board that was left: the status line speaks of the open one.
            return;
        }
        if (isAuthRequired(error)) {
            editor.workspaceNeedsAuthorization = true;
            setStatus("需授权", `写入失败：${failureText(error)}`);
        } else {
            setStatus("失败", `写入失败：${failureText(error)}`);
        }
    }
}

/**
 * Saves the board through the save dialog (Ctrl+S on a board without a file, and save-as). In the
 * browser preview it saves locally and says that files need the desktop version. The board keeps
 * its current file, and what that file holds, until a new one has been written.
 */
export async function saveProjectToFile(): Promise<void> {
    if (!bridge.available) {
        try {
            await autoSave();
        } catch (error) {
            // The failure is already in the status line.
            console.error("saving locally failed", error);
            return;
        }
        setStatus("未保存", "桌面版可保存到本地文件");
        return;
    }
    const generation = boardGeneration;
    const serial = changeSerial;
    setStatus("保存中", "等待保存位置");
    let answer: ProjectFileResult | null;
    let snapshot: BoardSnapshot;
    try {
        // The chosen file is new: the snapshot carries every content.
        snapshot = await takeSnapshot(true);
        answer = await writeWithContents(snapshot, new Set(), editor.assetBase, (ready) =>
            bridge.invoke<ProjectFileResult>("save_project_file", {
                snapshot: ready,
                suggestedName: `${editor.projectName || "Untitled"}.vistaloom`,
                startFolders: dialogStartFolders(),
            }),
        );
    } catch (error) {
        console.error("saveProjectToFile", error);
        setStatus("失败", "保存失败");
        alertUser(`保存失败: ${errorText(error)}`);
        return;
    }
    if (!answer?.path) {
        if (editor.dirty) {
            setStatus("待保存", NO_WORKSPACE_HINT);
        } else {
            setStatus("已保存", "已保存");
        }
        return;
    }
    if (generation !== boardGeneration) {
        return;
    }
    editor.projectFilePath = answer.path;
    editor.persistedAssetIds = assetIdsOf(snapshot);
    editor.fileThumbnail = snapshot.thumbnail;
    if (answer.name) {
        editor.projectName = answer.name;
    }
    noteSaved(serial);
    refreshPanels();
    localStore.clearLocalStore().catch((error: unknown) => {
        console.warn("emptying the local store failed", error);
    });
    addRecent(answer.path, answer.name, snapshot.thumbnail || boardThumbnail());
    setStatus("已保存", "已保存到本地文件");
    void refreshWorkspaceList().catch(logFailure("refreshWorkspaceList"));
}

/** Ctrl+Shift+S: saves the board under a new file; a cancelled dialog keeps the current file. */
export function saveProjectAs(): Promise<void> {
    return saveProjectToFile();
}

/** Ctrl+S and Ctrl+Shift+S. */
export function saveShortcut(shift: boolean): Promise<void> {
    if (shift) {
        return saveProjectAs();
    }
    if (hasFile() && bridge.available) {
        return saveToProjectFile().catch(logFailure("saveToProjectFile"));
    }
    return saveProjectToFile();
}

/** Stops the pending save timers; answers true when one was waiting. */
function stopTimers(): boolean {
    const pending = changeTimer !== null || viewTimer !== null;
    for (const timer of [changeTimer, viewTimer]) {
        if (timer !== null) {
            clearTimeout(timer);
        }
    }
    changeTimer = null;
    viewTimer = null;
    return pending;
}

/** Waits until the file queue, the workspace creation and the local writes have all settled. */
async function drainSaves(): Promise<void> {
    for (;;) {
        const queued = [saveQueue, localQueue, creation ?? Promise.resolve(false)];
        await Promise.allSettled(queued);
        if (queued[0] === saveQueue && queued[1] === localQueue && creation === null) {
            return;
        }
    }
}

/**
 * Saves what is still waiting now instead of after its quiet time, and waits until every save has
 * ended: used before the window closes. Afterwards `editor.dirty` tells whether the board is saved.
 */
export async function flushSaves(): Promise<void> {
    stopTimers();
    if (editor.dirty) {
        await autoSave().catch(logFailure("autoSave"));
    } else {
        await saveOutdatedThumbnail();
    }
    await drainSaves();
}

/** True when the board has changes that no file or store will receive without asking the user. */
export function boardWaitsForSaveDialog(): boolean {
    return bridge.available && editor.dirty && !hasFile() && !editor.workspacePath;
}

/**
 * Call before the editor's board is replaced (a new board, an opened one). Pending saves of the
 * board being left are started at once rather than dropped or run against the next board, and the
 * snapshots under way are let finish reading it. A dirty board without a file is first created in
 * the workspace; without a workspace the user is asked whether to save it. Answers false when the
 * board must stay (the user cancelled, or saving it did not succeed); nothing was replaced then.
 * Work still in flight for the old board is afterwards recognised as such and not applied to the
 * new one.
 */
export async function prepareToReplaceBoard(): Promise<boolean> {
    const pending = stopTimers();
    if (bridge.available && editor.dirty && !hasFile()) {
        if (editor.workspacePath) {
            await ensureWorkspaceProjectFile();
        } else if (!(await askToSaveUnfiledBoard())) {
            return false;
        }
    }
    if ((pending || editor.dirty) && hasFile() && bridge.available) {
        void saveToProjectFile();
    } else {
        void saveOutdatedThumbnail();
    }
    await Promise.allSettled([...snapshotsInFlight]);
    filesOfLeftBoards.set(boardGeneration, {
        path: editor.projectFilePath,
        held: editor.persistedAssetIds,
    });
    // Saves of a left board settle soon; only the last few can still be waiting.
    for (const generation of filesOfLeftBoards.keys()) {
        if (generation < boardGeneration - 8) {
            filesOfLeftBoards.delete(generation);
        }
    }
    boardGeneration += 1;
    // The pictures the shell held for the left board go once its last queued writes have named them.
    const withdraw = releaseHeldContents();
    void enqueueFileWork(() => Promise.resolve(withdraw()));
    return true;
}

/** The question asked before a board that only lives in the editor would be lost. */
export const SAVE_BEFORE_CLOSING = {
    title: "关闭前保存这张情绪板？",
    message: "这张情绪板还没有保存到文件，不保存的话更改会丢失。",
    confirmText: "保存",
    alternativeText: "不保存",
    cancelText: "取消",
} as const;

/**
 * Asks whether to save a dirty board that has no file and no workspace before it goes. Answers
 * true when it may go: saved through the save dialog, or the user chose not to save.
 */
export async function askToSaveUnfiledBoard(): Promise<boolean> {
    const choice = await chooseAction(SAVE_BEFORE_CLOSING);
    if (choice === "alternative") {
        return true;
    }
    if (choice === "cancel") {
        return false;
    }
    await saveProjectToFile();
    return hasFile() && !editor.dirty;
}

/**
 * Leaving the board for the home view: a dirty board is saved at once (not awaited), an unchanged
 * one only for a thumbnail that now looks different.
 */
export function saveBeforeLeaving(): void {
    if (editor.dirty) {
        autoSave().catch(logFailure("autoSave"));
    } else {
        void saveOutdatedThumbnail();
    }
}

/**
 * Before the file at `path` is deleted: when it is the open board's (or a left board's) file, its
 * pending saves are stopped, the save in flight is waited for, and the board lets go of the file,
 * so that no later save writes it again. Answers a function that gives the file back, for a
 * deletion that failed.
 */
export async function releaseBoardFile(path: string): Promise<() => void> {
    const generation = boardGeneration;
    const isOpenBoards = editor.projectFilePath === path;
    if (isOpenBoards) {
        stopTimers();
    }
    await drainSaves();
    const leftBoards = [...filesOfLeftBoards.values()].filter((file) => file.path === path);
    for (const file of leftBoards) {
        file.path = null;
    }
    if (!isOpenBoards || generation !== boardGeneration || editor.projectFilePath !== path) {
        return () => {
            for (const file of leftBoards) {
                file.path = path;
            }
        };
    }
    const { dirty, persistedAssetIds } = editor;
    editor.projectFilePath = null;
    editor.persistedAssetIds = new Set();
    // The board itself stays in the editor, but nothing may bring the deleted file back.
    editor.dirty = false;
    return () => {
        for (const file of leftBoards) {
            file.path = path;
        }
        if (generation === boardGeneration && editor.projectFilePath === null) {
            editor.projectFilePath = path;
            editor.persistedAssetIds = persistedAssetIds;
            editor.dirty = dirty || editor.dirty;
        }
    };
}
