// Opening boards: through the open dialog, by path (files opened from outside, dropped board files),
// from a card of the home view, and importing boards from outside the workspace into it.
import { editor } from "../board/state";
import { isAuthRequired } from "../page/auth";
import { loadStoredBoard, showLoadedBoard, showPictureProgress } from "./board_view";
import { bridge } from "../page/bridge";
import { removeRecent, showView } from "../home/home_view";
import { type ProjectFileResult, prepareToReplaceBoard } from "./saving";
import { commitTextEdit } from "../text_shapes/text_edit";
import { isRecord } from "../board/records";
import { boardThumbnail } from "../render/thumbnail";
import { localStore } from "../store";
import { alertUser, confirmAction } from "../page/confirm";
import { logFailure } from "../page/log";
import {
    boardNameFromPath,
    dialogStartFolders,
    errorText,
    isBoardFilePath,
    isInsideWorkspace,
} from "./paths";
import { addRecent } from "../home/recent";
import { setStatus } from "../page/status";
import { chooseWorkspace, setWorkspace } from "../home/workspace";
import { refreshWorkspaceList } from "../home/workspace_list";

/**
 * Boards are opened by reference: the answer leaves the pictures' contents in the file and says
 * where the shell serves them, so that opening does not wait for every picture to cross the bridge.
 */
const BY_REFERENCE = { byReference: true } as const;

/** Shows the failure of an opening in the status line and an alert. */
function showOpenFailure(error: unknown): void {
    if (isAuthRequired(error)) {
        setStatus("需授权", "需要重新授权");
    } else {
        setStatus("失败", "打开失败");
    }
    alertUser(`打开失败: ${errorText(error)}`);
}

// Counts the boards opened in this page, so that the boot can tell that one arrived (a file the
// app was launched with) while it was still under way.
let boardsOpened = 0;

/** How many opened boards have been shown since the page started. */
export function openedBoardCount(): number {
    return boardsOpened;
}

/**
 * The picture for the board's recent-list card. The file carries the thumbnail drawn when it was
 * saved; one drawn now would show empty boxes, since no picture of the board has decoded yet.
 */
function openedThumbnail(snapshot: Record<string, unknown>): string | null {
    const { thumbnail } = snapshot;
    return typeof thumbnail === "string" && thumbnail !== "" ? thumbnail : boardThumbnail();
}

/**
 * A board remembers the workspace folder it was saved from, which may not exist on this machine,
 * and which a board file from anywhere could set to any folder. With none set here, it becomes the
 * workspace only when the user chose that folder in the shell's folder dialog before (the shell
 * grants it again), or agrees now: the page asks, and the user confirms the folder in the folder
 * dialog. A board alone never decides where new boards are kept. The browser preview cannot check
 * a folder and takes the name only when none is set.
 */
async function adoptBoardWorkspace(folder: unknown): Promise<void> {
    if (typeof folder !== "string" || folder.trim() === "" || editor.workspacePath) {
        return;
    }
    if (!bridge.available) {
        setWorkspace(folder);
        return;
    }
    let granted: unknown;
    try {
        granted = await bridge.invoke("restore_workspace_folder", { path: folder });
    } catch (error) {
        if (isAuthRequired(error)) {
            await offerBoardWorkspace(folder);
        } else {
            console.error("restore_workspace_folder", error);
        }
        return;
    }
    // The user may have chosen a folder while the shell was checking this one.
    if (granted === true && !editor.workspacePath) {
        setWorkspace(folder);
    }
}

/** Asks whether the folder an opened board names should become the workspace. */
async function offerBoardWorkspace(folder: string): Promise<void> {
    const agreed = await confirmAction({
        title: "使用这张情绪板的工作空间？",
        message:
            `这张情绪板来自工作空间“${folder}”。要把这个文件夹设为工作空间吗？` +
            "之后新建的情绪板会自动保存在那里。接下来请在文件夹窗口中确认这个文件夹。",
        confirmText: "选择这个文件夹",
    });
    // Declining leaves everything as it was; a workspace chosen meanwhile is not replaced.
    if (agreed && !editor.workspacePath) {
        await chooseWorkspace(folder);
    }
}

/**
 * Makes an opened board the editor's board and shows it; `word` goes to the status line. Answers
 * false when the answer holds no board.
 */
export async function applyOpenedProject(
    answer: ProjectFileResult | null | undefined,
    path: string | null,
    word: string,
): Promise<boolean> {
    if (!answer || !isRecord(answer.snapshot)) {
        return false;
    }
    const file = answer.path || path;
    const snapshot = answer.snapshot;
    const name =
        (typeof snapshot.name === "string" && snapshot.name) || answer.name || boardNameFromPath(file);
    // A text being typed belongs to the board it was typed on and goes into that board's save.
    commitTextEdit();
    if (!(await prepareToReplaceBoard())) {
        return false;
    }
    await loadStoredBoard(
        { ...snapshot, name },
        file,
        typeof answer.assetBase === "string" ? answer.assetBase : null,
    );
    showLoadedBoard();
    editor.dirty = false;
    localStore.clearLocalStore().catch((error: unknown) => {
        console.warn("emptying the local store failed", error);
    });
    addRecent(file, answer.name || boardNameFromPath(file), openedThumbnail(snapshot));
    showView("canvas");
    boardsOpened += 1;
    showPictureProgress(word);
    await adoptBoardWorkspace(snapshot.workspacePath);
    return true;
}

/** Ctrl+O: the shell's open dialog. A board from outside the workspace is imported into it. */
export async function openProjectDialog(): Promise<void> {
    if (!bridge.available) {
        alertUser("桌面版才能打开本地 .vistaloom 文件");
        return;
    }
    setStatus("打开中", "等待打开情绪板");
    let answer: ProjectFileResult | null;
    try {
        answer = await bridge.invoke<ProjectFileResult>("open_project_file", {
            ...BY_REFERENCE,
            startFolders: dialogStartFolders(),
        });
    } catch (error) {
        console.error("open_project_file", error);
        setStatus("失败", "打开失败");
        alertUser(`打开失败: ${errorText(error)}`);
        return;
    }
    if (!answer?.snapshot) {
        setStatus("已保存", "已自动保存");
        return;
    }
    if (editor.workspacePath && answer.path && !isInsideWorkspace(answer.path, editor.workspacePath)) {
        await openProjectPath(answer.path);
        return;
    }
    await applyOpenedProject(answer, answer.path ?? null, "已打开");
}

/**
 * Opens the board file at `path`: files opened from outside, dropped board files, and files picked
 * in the open dialog from outside the workspace, which are imported into it. Answers true when a
 * board was opened.
 */
export async function openProjectPath(path: string): Promise<boolean> {
    if (!path || !bridge.available || !isBoardFilePath(path)) {
        return false;
    }
    setStatus("打开中", "正在打开情绪板");
    const importing = Boolean(editor.workspacePath) && !isInsideWorkspace(path, editor.workspacePath);
    try {
        const answer = importing
            ? await bridge.invoke<ProjectFileResult>("import_project_to_workspace", {
                  workspacePath: editor.workspacePath,
                  sourcePath: path,
              })
            : await bridge.invoke<ProjectFileResult>("open_project_at_path", { path, ...BY_REFERENCE });
        const opened = await applyOpenedProject(
            answer,
            answer?.path || path,
            importing ? "已导入" : "已打开",
        );
        if (opened) {
            refreshWorkspaceList().catch(logFailure("refreshWorkspaceList"));
        }
        return opened;
    } catch (error) {
        console.error("openProjectPath", error);
        showOpenFailure(error);
        return false;
    }
}

/** Opens a card of the home view where its file is; a file that is gone leaves the recent list. */
export async function openRecentProject(path: string): Promise<void> {
    if (!path) {
        return;
    }
    if (!bridge.available) {
        alertUser("浏览器原型暂不支持直接按路径打开，请使用桌面版。");
        return;
    }
    try {
        const answer = await bridge.invoke<ProjectFileResult>("open_project_at_path", {
            path,
            ...BY_REFERENCE,
        });
        await applyOpenedProject(answer, path, "已打开");
    } catch (error) {
        console.error("openRecentProject", error);
        showOpenFailure(error);
        if (!isAuthRequired(error)) {
            removeRecent(path);
        }
    }
}
