// The ways files reach an import: the page's own drag and drop (with the drop hint), pictures pasted
// from the system clipboard (read by the page in a browser, by the shell in the desktop window), and the
// shell's native file drop, which delivers paths and the drop position. A board file among them is
// opened instead. Nothing of the page itself may start a native drag: a dragged picture or piece of
// text would come back as a drop of nothing, and a drag of a selection rectangle would never start.
import { editor } from "../board/state";
import type { EditorState, Point } from "../board/types";
import { requestOpenProject } from "../lifecycle/open_requests";
import { bridge, type BridgeClient } from "../page/bridge";
import { logFailure } from "../page/log";
import { isTypingTarget } from "../page/typing_target";
import { showToast } from "../page/toast";
import { screenToWorld } from "../render/viewport";
import { defaultImportPoint, importFiles, importPaths, importStagedPictures } from "./import_batch";
import { REMOTE_PICTURES_TEXT, toClipboardRead } from "./system_clipboard";
import { importPathOf, isBoardFileName, type DroppedFile } from "./kinds";

/** The shell's native file-drop event: a list of paths, or `{ paths, position }`. */
export const FILE_DROP_EVENT = "vistaloom://file-drop";

export const NOTHING_READ_TEXT = "没有读到可导入的文件。";

function dropHint(visible: boolean): void {
    document.getElementById("dropHint")?.classList.toggle("is-visible", visible);
}

/** The board point under a point of the page (client coordinates). */
export function boardPointAt(clientX: number, clientY: number, state: EditorState = editor): Point {
    const canvas = document.getElementById("boardCanvas");
    const rect = canvas?.getBoundingClientRect();
    return screenToWorld({ x: clientX - (rect?.left ?? 0), y: clientY - (rect?.top ?? 0) }, state.viewport);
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
    // Text pasted into a field (a name being edited, the text editor) is the field's.
    if (isTypingTarget(event.target)) {
        return;
    }
    if (bridge.available) {
        // The desktop window's paste event carries nothing from other programs: the shell reads it.
        event.preventDefault();
        void pasteSystemClipboard().catch(logFailure("paste from the system clipboard"));
        return;
    }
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
    // Only the artboard cards may start a drag, to reorder them (the side panel decides which of their
    // drags go on). A selected piece of text is dragged from its text node.
    const onDragStart = (event: DragEvent): void => {
        const node = event.target instanceof Node ? event.target : null;
        const from = node instanceof Element ? node : (node?.parentElement ?? null);
        if (!from?.closest(".artboard-card")) {
            event.preventDefault();
        }
    };
    target.addEventListener("dragstart", onDragStart);
    target.addEventListener("dragover", onDragOver);
    target.addEventListener("dragleave", onDragLeave);
    target.addEventListener("drop", onDrop);
    target.addEventListener("paste", onPaste);
    return () => {
        target.removeEventListener("dragstart", onDragStart);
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

/**
 * Imports what the desktop clipboard holds (through the shell): at the pointer while it is over the
 * canvas, else at the middle of the canvas. Nothing happens without the shell, away from the board, or
 * with nothing importable on the clipboard.
 */
export async function pasteSystemClipboard(state: EditorState = editor): Promise<void> {
    if (!bridge.available || state.view !== "canvas") {
        return;
    }
    const read = toClipboardRead(await bridge.invoke("read_system_clipboard", {}));
    const position = state.pointerOnCanvas;
    if (read.paths.length > 0) {
        // The same route as files dropped on the window: a board file opens, others are imported.
        await onNativeDrop(position ? { paths: read.paths, position } : read.paths);
    }
    if (read.pictures.length > 0) {
        const at = position ? boardPointAt(position.x, position.y, state) : defaultImportPoint(state);
        await importStagedPictures(read.pictures, at, state);
    }
    if (read.remote > 0 && read.paths.length === 0 && read.pictures.length === 0) {
        showToast(REMOTE_PICTURES_TEXT, 6000);
    }
}
