// One export run: the board's artboards painted at the chosen scale and handed to the shell as PNG
// files or one PDF, or, without the shell, offered as downloads or to the print dialog.
import { sortedArtboards } from "../board/order";
import { reassignParents } from "../board/parents";
import { editor } from "../board/state";
import type { Artboard, EditorState } from "../board/types";
import { bridge } from "../page/bridge";
import { alertUser } from "../page/confirm";
import { setStatus } from "../page/status";
import { dialogStartFolders, errorText } from "../lifecycle/paths";
import { revealInFileManager, revealLabel } from "../lifecycle/reveal";
import { folderOf, shortenFolder } from "../page/topbar";
import { showToast } from "../page/toast";
import { waitForAllPictures } from "../render/pictures";
import { downloadPngs, printFallback } from "./browser_fallbacks";
import { PDF_JPEG, PNG } from "./encode";
import { pdfItem, pngItem, renderArtboards } from "./items";
import { sizeRefusal } from "./limits";
import { exportBaseName } from "./names";
import { jsonBodyInPieces } from "./request_body";

export type ExportFormat = "png" | "pdf";

/** The shell's answer when it wrote something. */
interface ExportResult {
    written?: unknown;
}

/**
 * The board as it is now, for an export that paints it over many tasks: the window stays usable
 * meanwhile, and what the user changes then belongs to the next export, not half to this one.
 */
function boardAsOf(state: EditorState): EditorState {
    return {
        ...state,
        artboards: state.artboards.map((artboard) => ({ ...artboard })),
        nodes: state.nodes.map((node) => ({ ...node })),
        assets: new Map(state.assets),
    };
}

/** Shows a failed export in the status line and an alert; `alertHead` begins the alert's text. */
function reportFailure(error: unknown, alertHead: string): void {
    console.error("export failed", error);
    const text = errorText(error).slice(0, 200);
    setStatus("失败", `导出失败: ${text}`);
    alertUser(`${alertHead}\n${text}`);
}

/** How long the toast that says where an export went stays: long enough to reach its button. */
const EXPORTED_TOAST_MS = 8000;

/**
 * Where an export went, as the toast says it: the file, or for several files their folder, with
 * the home folder written "~".
 */
export function exportedText(written: readonly string[], homeDir?: string | null): string {
    const first = written[0] ?? "";
    if (written.length === 1) {
        return `已导出 ${shortenFolder(first, homeDir)}`;
    }
    return `已导出 ${written.length} 个文件到 ${shortenFolder(folderOf(first), homeDir)}/`;
}

/**
 * Shows the shell's answer: cancelled, files written (`writtenText`, and a toast that names them
 * and shows them in the file manager), or finished without a list.
 */
function reportAnswer(answer: ExportResult | null, writtenText: string): void {
    if (answer === null) {
        setStatus("已取消", "导出已取消");
        return;
    }
    const written = Array.isArray(answer.written)
        ? answer.written.filter((path): path is string => typeof path === "string" && path !== "")
        : [];
    if (written.length === 0) {
        setStatus("已保存", "导出完成");
        return;
    }
    setStatus("已导出", writtenText);
    // The first file, selected in its folder, shows the others of a several-file export beside it.
    showToast(exportedText(written, bridge.capabilities?.home_dir), EXPORTED_TOAST_MS, {
        label: revealLabel(),
        run: () => void revealInFileManager(written[0]!),
    });
}

/** Exports every artboard of the board in `format` at `scale` pixels per board unit. */
export async function runExport(
    format: ExportFormat,
    scale: number,
    state: EditorState = editor,
): Promise<void> {
    reassignParents(state.nodes, state.artboards);
    const board = boardAsOf(state);
    const artboards = sortedArtboards(board.artboards);
    if (artboards.length === 0) {
        alertUser("请先创建一个画板");
        return;
    }
    setStatus("导出中", "正在准备导出");
    await waitForAllPictures();
    const baseName = exportBaseName(board.projectName);
    if (format === "png") {
        await exportPngs(artboards, scale, baseName, board);
    } else {
        await exportPdfPages(artboards, scale, baseName, board);
    }
}

/** Writes one PNG per artboard through the shell, or offers them as downloads without it. */
export async function exportPngs(
    artboards: readonly Artboard[],
    scale: number,
    baseName: string,
    board: EditorState = editor,
): Promise<void> {
    const alertHead = "导出失败：";
    const refusal = sizeRefusal(artboards, scale);
    if (refusal !== null) {
        reportFailure(new Error(refusal), alertHead);
        return;
    }
    let rendered;
    try {
        rendered = await renderArtboards(artboards, scale, board, [PNG]);
    } catch (error) {
        reportFailure(error, alertHead);
        return;
    }
    const files = rendered.map(({ artboard, encoded: [png] }) => ({ artboard, png: png! }));
    if (!bridge.available) {
        await downloadPngs(
            files.map(({ artboard, png }) => ({ name: pngItem(artboard, "").name, content: png.blob })),
            baseName,
        );
        return;
    }
    const items = files.map(({ artboard, png }) => pngItem(artboard, png.dataUrl));
    try {
        const body = await jsonBodyInPieces("artboards", items, {
            suggestedName: baseName,
            startFolders: dialogStartFolders(),
        });
        const answer = await bridge.invoke<ExportResult>("export_artboards", body);
        const count = Array.isArray(answer?.written) ? answer.written.length : 0;
        reportAnswer(answer, `已写入 ${count} 个文件`);
    } catch (error) {
        reportFailure(error, alertHead);
    }
}

/**
 * Writes one PDF with a page per artboard through the shell, or opens the print dialog with the
 * pages without it. The pages go to the shell as JPEG; the PNG the print dialog shows is made only
 * where there is no shell to send the JPEG to.
 */
export async function exportPdfPages(
    artboards: readonly Artboard[],
    scale: number,
    baseName: string,
    board: EditorState = editor,
): Promise<void> {
    const alertHead = "PDF 导出失败：";
    const refusal = sizeRefusal(artboards, scale);
    if (refusal !== null) {
        reportFailure(new Error(refusal), alertHead);
        return;
    }
    const withShell = bridge.available;
    let rendered;
    try {
        rendered = await renderArtboards(artboards, scale, board, withShell ? [PDF_JPEG] : [PNG]);
    } catch (error) {
        reportFailure(error, alertHead);
        return;
    }
    if (!withShell) {
        await printFallback(
            rendered.map(({ artboard, encoded: [png] }) => ({
                name: artboard.name || "moodboard",
                png: png!.dataUrl,
            })),
        );
        return;
    }
    const items = rendered.map(({ artboard, width, height, encoded: [jpeg] }) =>
        pdfItem(artboard, { width, height }, jpeg!.dataUrl),
    );
    try {
        const body = await jsonBodyInPieces("artboards", items, {
            suggestedName: baseName,
            startFolders: dialogStartFolders(),
        });
        const answer = await bridge.invoke<ExportResult>("export_pdf", body);
        reportAnswer(answer, "PDF 已写入本地");
    } catch (error) {
        reportFailure(error, alertHead);
    }
}
