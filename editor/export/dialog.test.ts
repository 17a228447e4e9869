// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { createArtboard } from "../board/factory";
import type { Artboard } from "../board/types";
import { loadPageMarkup } from "../page/test_support";

const runs = vi.hoisted(() => [] as Array<[string, number]>);

vi.mock("./run", () => ({
    runExport: (format: string, scale: number) => {
        runs.push([format, scale]);
        return Promise.resolve();
    },
}));

function artboard(order: number, width: number, height: number): Artboard {
    return { ...createArtboard({ x: order * 2000, y: 0 }, order, "16:9"), width, height };
}

async function loadDialog(artboards: Artboard[]) {
    vi.resetModules();
    loadPageMarkup();
    const dialog = await import("./dialog");
    const { onKeyDown } = await import("../commands/keymap");
    const { editor } = await import("../board/state");
    editor.view = "canvas";
    editor.artboards = artboards;
    dialog.installExportDialog();
    const element = document.getElementById("exportDialog")!;
    const pressCtrlE = () =>
        onKeyDown(new KeyboardEvent("keydown", { key: "e", ctrlKey: true, cancelable: true }), editor);
    return { ...dialog, element, pressCtrlE };
}

beforeEach(() => {
    runs.length = 0;
});

describe("export dialog", () => {
    it.each([
        { artboards: [], hint: "还没有画板。先在左侧工具栏加一个，才能导出。" },
        {
            // Display order puts the 750 × 1000 artboard first.
            artboards: [artboard(2, 1200, 675), artboard(0, 750, 1000), artboard(1, 1000, 750)],
            hint: "共 3 个画板 · 原尺寸 750×1000 · 1× 750×1000px / 2× 1500×2000px / 4× 3000×4000px",
        },
    ])("opens with Ctrl+E and the hint $hint", async ({ artboards, hint }) => {
        const { element, pressCtrlE } = await loadDialog(artboards);
        expect(element.hidden).toBe(true);
        expect(pressCtrlE()).toBe(true);
        expect(element.hidden).toBe(false);
        expect(document.getElementById("exportHint")?.textContent).toBe(hint);
    });

    it("closes on cancel, on the backdrop (not on the card) and on Escape", async () => {
        const { element, openExportDialog } = await loadDialog([artboard(0, 1200, 675)]);
        openExportDialog();
        document.getElementById("exportTitle")?.click();
        expect(element.hidden).toBe(false);
        element.click();
        expect(element.hidden).toBe(true);
        openExportDialog();
        document.getElementById("exportCancel")?.click();
        expect(element.hidden).toBe(true);
        // Escape closes it, and no key of the board sees that Escape.
        openExportDialog();
        const seen: string[] = [];
        window.addEventListener("keydown", (event) => seen.push(event.key));
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
        expect(element.hidden).toBe(true);
        expect(seen).toEqual([]);
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
        expect(seen).toEqual(["Escape"]);
        expect(runs).toEqual([]);
    });

    it("runs the chosen format and scale, and keeps the choice for the next opening", async () => {
        const { element, openExportDialog } = await loadDialog([artboard(0, 1200, 675)]);
        const form = document.getElementById("exportForm") as HTMLFormElement;
        openExportDialog();
        form.requestSubmit();
        (form.querySelector('input[name="exportFormat"][value="pdf"]') as HTMLInputElement).checked = true;
        (form.querySelector('input[name="exportScale"][value="4"]') as HTMLInputElement).checked = true;
        openExportDialog();
        form.requestSubmit();
        expect(element.hidden).toBe(true);
        openExportDialog();
        expect((form.querySelector('input[name="exportFormat"]:checked') as HTMLInputElement).value).toBe(
            "pdf",
        );
        expect(runs).toEqual([
            ["png", 2],
            ["pdf", 4],
        ]);
    });
});
