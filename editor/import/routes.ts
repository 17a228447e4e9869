// The three ways files reach an import: the page's own drag and drop (with the drop hint), pictures
// pasted from the system clipboard, and the shell's native file drop, which delivers paths and the
// drop position. A board file among them is opened instead.
import { editor } from "../board/state";
import type { Point } from "../board/types";
import { requestOpenProject } from "../lifecycle/open_requests";
import type { BridgeClient } from "../page/bridge";
import { logFailure } from "../page/log";
import { showToast } from "../page/toast";
import { screenToWorld } from "../render/viewport";
import { defaultImportPoint, importFiles, importPaths } from "./import_batch";
import { importPathOf, isBoardFileName, type DroppedFile } from "./kinds";

/** The shell's native file-drop event: a list of paths, or `{ paths, position }`. */
export const FILE_DROP_EVENT = "vistaloom://file-drop";

export const NOTHING_READ_TEXT = "没有读到可导入的文件。桌面版现在通过页面接收拖放，请重新启动应用后再试。";

function dropHint(visible: boolean): void {
    document.getElementById("dropHint")?.classList.toggle("is-visible", visible);
}

/** The board point under a point of the page (client coordinates). */
function boardPointAt(clientX: number, clientY: number): Point {
    const canvas = document.getElementById("boardCanvas");
    const rect = canvas?.getBoundingClientRect();
    return screenToWorld({ x: clientX - (rect?.left ?? 0), y: clientY - (rect?.top ?? 0) }, editor.viewport);
}

/** The files a data transfer carries: its file list, else its items of kind "file". */
export function filesFromTransfer(transfer: DataTransfer | null): File[] {
    if (!transfer) {
        return [];
    }
    const listed = Array.from(transfer.files ?? []);
    if (listed.length > 0) {
        return listed;
    }
    return Array.from(transfer.items ?? [])
        .filter((item) => item.kind === "file")
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
}

function onDrop(event: DragEvent): void {
    event.preventDefault();
    dropHint(false);
    const at = boardPointAt(event.clientX, event.clientY);
    const files = filesFromTransfer(event.dataTransfer);
    const board = files.find(
        (file) => isBoardFileName(file.name) || isBoardFileName(importPathOf(file as File & DroppedFile)),
    );
    if (board) {
        const path = importPathOf(board);
        if (path) {
            void requestOpenProject(path).catch(logFailure("open dropped board"));
        }
        return;
    }
    if (files.length === 0) {
        showToast(NOTHING_READ_TEXT, 6000);
        return;
    }
    void importFiles(files, at).catch(logFailure("importFiles"));
}

function onPaste(event: ClipboardEvent): void {
    const files = Array.from(event.clipboardData?.files ?? []);
    if (!files.some((file) => file.type.startsWith("image/"))) {
        return;
    }
    event.preventDefault();
    void importFiles(files, defaultImportPoint()).catch(logFailure("importFiles"));
}

/** Listens for the page's own drops and for pastes. Answers the function that stops listening. */
export function installImportRoutes(target: Window = window): () => void {
    const onDragOver = (event: DragEvent): void => {
        event.preventDefault();
        dropHint(true);
    };
    const onDragLeave = (event: DragEvent): void => {
        // Leaving one element for another inside the window is not leaving the window.
        if (
            event.clientX <= 0 ||
            event.clientY <= 0 ||
            event.clientX >= target.innerWidth ||
            event.clientY >= target.innerHeight
        ) {
            dropHint(false);
        }
    };
    target.addEventListener("dragover", onDragOver);
    target.addEventListener("dragleave", onDragLeave);
    target.addEventListener("drop", onDrop);
    target.addEventListener("paste", onPaste);
    return () => {
        target.removeEventListener("dragover", onDragOver);
        target.removeEventListener("dragleave", onDragLeave);
        target.removeEventListener("drop", onDrop);
        target.removeEventListener("paste", onPaste);
    };
}

/** Handles one native drop: a board file opens, anything else is imported where it was dropped. */
export async function onNativeDrop(payload: unknown): Promise<void> {
    const record = (typeof payload === "object" && payload !== null ? payload : {}) as {
        paths?: unknown;
        position?: { x?: unknown; y?: unknown };
    };
    const raw = Array.isArray(payload) ? payload : Array.isArray(record.paths) ? record.paths : [];
    const paths = raw.filter((path): path is string => typeof path === "string" && path !== "");
    if (paths.length === 0) {
        return;
    }
    dropHint(false);
    const board = paths.find(isBoardFileName);
    if (board) {
        await requestOpenProject(board);
        return;
    }
    const x = record.position?.x;
    const y = record.position?.y;
    const at =
        typeof x === "number" && Number.isFinite(x) && typeof y === "number" && Number.isFinite(y)
            ? boardPointAt(x, y)
            : defaultImportPoint();
    await importPaths(paths, at);
}

/** Subscribes, once, to the shell's native file drop. */
export async function listenForNativeDrops(client: BridgeClient): Promise<void> {
    try {
        await client.listen(FILE_DROP_EVENT, (event) => {
            void onNativeDrop(event.payload).catch(logFailure("native drop"));
        });
    } catch (error) {
        console.error("file drop subscription failed", error);
    }
}
