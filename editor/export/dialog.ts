// The export dialog: format and scale, a hint with the artboards' pixel sizes, and the start of the
// run. The choices stay as they were between openings.
import { sortedArtboards } from "../board/order";
import { reassignParents } from "../board/parents";
import { editor } from "../board/state";
import type { Artboard, EditorState } from "../board/types";
import { errorText } from "../lifecycle/paths";
import { setStatus } from "../page/status";
import { bitmapSize } from "./limits";
import { runExport, type ExportFormat } from "./run";

export const EXPORT_SCALES = [1, 2, 4] as const;

/** The dialog's hint for the artboards in display order. */
export function exportHint(artboards: readonly Artboard[]): string {
    const first = artboards[0];
    if (!first) {
        return "还没有画板。先在左侧工具栏加一个，才能导出。";
    }
    const pixels = EXPORT_SCALES.map((scale) => {
        const { width, height } = bitmapSize(first, scale);
        return `${scale}× ${width}×${height}px`;
    });
    return `共 ${artboards.length} 个画板 · 原尺寸 ${Math.round(first.width)}×${Math.round(first.height)} · ${pixels.join(" / ")}`;
}

function dialog(): HTMLElement | null {
    return document.getElementById("exportDialog");
}

/** Fills the hint for the board's artboards and shows the dialog. */
export function openExportDialog(state: EditorState = editor): void {
    reassignParents(state.nodes, state.artboards);
    const hint = document.getElementById("exportHint");
    if (hint) {
        hint.textContent = exportHint(sortedArtboards(state.artboards));
    }
    const element = dialog();
    if (element) {
        element.hidden = false;
    }
}

export function closeExportDialog(): void {
    const element = dialog();
    if (element) {
        element.hidden = true;
    }
}

/** The form's choices: the format (else "png") and the scale as a base-10 integer (else 2). */
export function exportChoices(form: HTMLFormElement): { format: ExportFormat; scale: number } {
    const data = new FormData(form);
    const format = data.get("exportFormat") === "pdf" ? "pdf" : "png";
    const scale = Number.parseInt(formText(data.get("exportScale")), 10);
    return { format, scale: Number.isNaN(scale) ? 2 : scale };
}

function formText(value: FormDataEntryValue | null): string {
    return typeof value === "string" ? value : "";
}

/** Wires the dialog's buttons, its backdrop, Escape and its form. */
export function installExportDialog(): void {
    const element = dialog();
    const form = document.getElementById("exportForm");
    if (!element || !(form instanceof HTMLFormElement)) {
        return;
    }
    document.getElementById("exportCancel")?.addEventListener("click", closeExportDialog);
    element.addEventListener("click", (event) => {
        if (event.target === element) {
            closeExportDialog();
        }
    });
    // Escape closes it, as it closes every dialog, before any key of the board sees it.
    window.addEventListener(
        "keydown",
        (event) => {
            if (event.key === "Escape" && dialog()?.hidden === false) {
                event.preventDefault();
                event.stopImmediatePropagation();
                closeExportDialog();
            }
        },
        true,
    );
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        const { format, scale } = exportChoices(form);
        closeExportDialog();
        runExport(format, scale).catch((error: unknown) => {
            console.error("export failed", error);
            setStatus("失败", `导出失败: ${errorText(error)}`);
        });
    });
}
