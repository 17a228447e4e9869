// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createArtboard } from "../board/factory";
import type { Artboard, EditorState } from "../board/types";
import type * as Encode from "./encode";
import { installFakeShell, loadPageMarkup, recordAlerts, removeFakeShell } from "../page/test_support";

const statuses = vi.hoisted(() => [] as Array<[string, string]>);
const painted = vi.hoisted(() => [] as string[]);
const encodings = vi.hoisted(() => [] as string[][]);

vi.mock("../page/status", () => ({
    setStatus: (text: string, tooltip: string = text) => {
        statuses.push([text, tooltip]);
    },
    setStatusTooltip: () => {},
}));

// The bitmaps stand in for the real canvas (the browser suites paint real ones): each remembers the
// artboard it was painted from, at the size the rasteriser makes.
vi.mock("../render/rasterize", () => ({
    rasterizeArtboardFull: (artboard: Artboard, scale: number, board: EditorState) => {
        if (artboard.name === "Broken") {
            return Promise.reject(new Error("图片解码失败"));
        }
        const members = board.nodes.filter((node) => node.parentArtboardId === artboard.id).length;
        painted.push(`${artboard.name}:${members}`);
        return Promise.resolve({
            width: Math.trunc(artboard.width * scale),
            height: Math.trunc(artboard.height * scale),
            label: artboard.name,
        });
    },
}));

vi.mock("./encode", async (original) => ({
    ...(await original<typeof Encode>()),
    encodeCanvas: (
        canvas: { width: number; height: number; label: string },
        formats: Array<{ type: string }>,
    ) => {
        encodings.push(formats.map((format) => format.type));
        return Promise.resolve(
            formats.map((format) => ({
                blob: new Blob([canvas.label], { type: format.type }),
                dataUrl: `data:${format.type};base64,${btoa(`${canvas.label} ${canvas.width}x${canvas.height}`)}`,
            })),
        );
    },
}));

function artboard(name: string, order: number, width = 1200, height = 675): Artboard {
    return { ...createArtboard({ x: order * 2000, y: 0 }, order, "16:9"), name, width, height };
}

async function loadRun(projectName: string, artboards: Artboard[]) {
    vi.resetModules();
    const run = await import("./run");
    const { editor } = await import("../board/state");
    editor.projectName = projectName;
    editor.artboards = artboards;
    editor.nodes = [];
    return { ...run, editor, alerts: recordAlerts() };
}

/** The arguments of a shell call; export sends them as JSON bytes. */
function argsOf(call: { args: unknown } | undefined): Record<string, unknown> {
    expect(call?.args).toBeInstanceOf(Uint8Array);
    return JSON.parse(new TextDecoder().decode(call?.args as Uint8Array)) as Record<string, unknown>;
}

function pixelsOf(dataUrl: unknown): string {
    return atob(String(dataUrl).split(",")[1] ?? "");
}

beforeEach(() => {
    statuses.length = 0;
    painted.length = 0;
    encodings.length = 0;
    loadPageMarkup();
});

afterEach(() => {
    removeFakeShell();
    vi.useRealTimers();
});

describe("export through the shell", () => {
    it("sends one PNG item per artboard in display order, named after the board", async () => {
        const shell = installFakeShell({ export_artboards: () => ({ written: ["/x/a.png", "/x/b.png"] }) });
        // Stored out of display order; the second one has no name.
        const { runExport } = await loadRun("a/b:c", [artboard("", 1), artboard("Cover", 0)]);
        await runExport("png", 2);
        const args = argsOf(shell.named("export_artboards")[0]);
        expect(args.suggestedName).toBe("a_b_c");
        const items = args.artboards as Array<Record<string, unknown>>;
        expect(items.map((item) => Object.keys(item))).toEqual([
            ["name", "pngBase64"],
            ["name", "pngBase64"],
        ]);
        expect(items.map((item) => [item.name, pixelsOf(item.pngBase64)])).toEqual([
            ["Cover", "Cover 2400x1350"],
            ["board", " 2400x1350"],
        ]);
        expect(String(items[0]?.pngBase64)).toMatch(/^data:image\/png;base64,/);
        expect(statuses).toEqual([
            ["导出中", "正在准备导出"],
            ["导出中 1/2", "正在准备导出"],
            ["导出中 2/2", "正在准备导出"],
            ["已导出", "已写入 2 个文件"],
        ]);
    });

    it("sends PDF pages at the artboard's size with the bitmap's pixel size, encoded as JPEG only", async () => {
        const shell = installFakeShell({ export_pdf: () => ({ written: ["/x/Trip.pdf"] }) });
        const { runExport } = await loadRun("", [artboard("", 0), artboard("Tall", 1, 750, 1000)]);
        await runExport("pdf", 2);
        const args = argsOf(shell.named("export_pdf")[0]);
        expect(args.suggestedName).toBe("vistaloom");
        const [first, second] = args.artboards as Array<Record<string, unknown>>;
        expect({ ...first, jpegBase64: pixelsOf(first?.jpegBase64) }).toEqual({
            name: "moodboard",
            width: 1200,
            height: 675,
            pixelWidth: 2400,
            pixelHeight: 1350,
            jpegBase64: " 2400x1350",
        });
        expect(second).toMatchObject({
            name: "Tall",
            width: 750,
            height: 1000,
            pixelWidth: 1500,
            pixelHeight: 2000,
        });
        expect(String(second?.jpegBase64)).toMatch(/^data:image\/jpeg;base64,/);
        // The PNG copy only the print dialog would show is not made when the shell takes the JPEG.
        expect(encodings).toEqual([["image/jpeg"], ["image/jpeg"]]);
        expect(statuses.at(-1)).toEqual(["已导出", "PDF 已写入本地"]);
    });

    it.each([
        { format: "png", answer: null, status: ["已取消", "导出已取消"] },
        { format: "pdf", answer: null, status: ["已取消", "导出已取消"] },
        { format: "png", answer: { written: [] }, status: ["已保存", "导出完成"] },
        { format: "pdf", answer: {}, status: ["已保存", "导出完成"] },
    ] as const)("shows the shell's $format answer $answer", async ({ format, answer, status }) => {
        installFakeShell({ export_artboards: () => answer, export_pdf: () => answer });
        const { runExport, alerts } = await loadRun("Board", [artboard("A", 0)]);
        await runExport(format, 1);
        expect(statuses.at(-1)).toEqual(status);
        expect(alerts).toEqual([]);
    });

    it.each([
        {
            format: "png",
            written: ["/home/u/exports/Trip-A.png", "/home/u/exports/Trip-B.png"],
            toast: "已导出 2 个文件到 ~/exports/",
        },
        { format: "pdf", written: ["/home/u/Trip.pdf"], toast: "已导出 ~/Trip.pdf" },
    ] as const)(
        "starts the $format dialog where the board is and names what it wrote, with a reveal button",
        async ({ format, written, toast }) => {
            const shell = installFakeShell({
                desktop_capabilities: () => ({ home_dir: "/home/u" }),
                export_artboards: () => ({ written }),
                export_pdf: () => ({ written }),
                reveal_in_file_manager: () =>
                    Promise.reject(
                        "无法在文件管理器中显示: No application is registered as handling this file",
                    ),
            });
            const { runExport, editor } = await loadRun("Trip", [artboard("A", 0), artboard("B", 1)]);
            const { bridge } = await import("../page/bridge");
            await bridge.loadCapabilities();
            editor.projectFilePath = "/home/u/boards/Trip.vistaloom";
            editor.workspacePath = "/home/u/boards-all";
            await runExport(format, 1);
            const command = format === "png" ? "export_artboards" : "export_pdf";
            expect(argsOf(shell.named(command)[0]).startFolders).toEqual([
                "/home/u/boards",
                "/home/u/boards-all",
            ]);

            const shown = document.getElementById("appToast")!;
            const button = shown.querySelector<HTMLButtonElement>(".toast-action")!;
            expect([shown.firstChild?.textContent, button.textContent]).toEqual([
                toast,
                "在文件管理器中显示",
            ]);
            button.click();
            await vi.waitFor(() => expect(shell.named("reveal_in_file_manager")).toHaveLength(1));
            expect(shell.named("reveal_in_file_manager")[0]?.args).toEqual({ path: written[0] });
            // The failure reads as one sentence with the system's reason once.
            await vi.waitFor(() =>
                expect(document.getElementById("appToast")?.textContent).toBe(
                    "无法在文件管理器中显示：No application is registered as handling this file",
                ),
            );
        },
    );

    it.each([
        { format: "png", head: "导出失败：" },
        { format: "pdf", head: "PDF 导出失败：" },
    ] as const)("shows a $format failure of the shell cut to 200 characters", async ({ format, head }) => {
        const failure = `写入失败: ${"很长的原因".repeat(60)}`;
        installFakeShell({
            export_artboards: () => Promise.reject(failure),
            export_pdf: () => Promise.reject(failure),
        });
        const { runExport, alerts } = await loadRun("Board", [artboard("A", 0)]);
        await runExport(format, 2);
        const cut = failure.slice(0, 200);
        expect(statuses.at(-1)).toEqual(["失败", `导出失败: ${cut}`]);
        expect(alerts).toEqual([`${head}\n${cut}`]);
    });

    it("refuses bitmaps beyond the canvas limit before painting anything", async () => {
        const shell = installFakeShell();
        const { runExport, alerts } = await loadRun("Board", [
            artboard("A", 0),
            artboard("Huge", 1, 6000, 3375),
        ]);
        await runExport("pdf", 4);
        expect(shell.calls).toEqual([]);
        expect(painted).toEqual([]);
        expect(alerts[0]).toMatch(/^PDF 导出失败：\n画板「Huge」（24000×13500px）在 4× 下超出画布上限/);
        // The same board fits at 2×.
        await runExport("pdf", 2);
        expect(shell.commands()).toEqual(["export_pdf"]);
    });

    it("names the artboard that could not be painted and sends nothing", async () => {
        const shell = installFakeShell();
        const { runExport, alerts } = await loadRun("Board", [artboard("A", 0), artboard("Broken", 1)]);
        await runExport("png", 2);
        expect(shell.calls).toEqual([]);
        expect(statuses.at(-1)).toEqual(["失败", "导出失败: 画板「Broken」无法导出：图片解码失败"]);
        expect(alerts).toEqual(["导出失败：\n画板「Broken」无法导出：图片解码失败"]);
    });

    it("asks for an artboard first on a board without one", async () => {
        const shell = installFakeShell();
        const { runExport, alerts } = await loadRun("Board", []);
        await runExport("png", 2);
        expect(alerts).toEqual(["请先创建一个画板"]);
        expect(statuses).toEqual([]);
        expect(shell.calls).toEqual([]);
    });

    it("paints the board as it was when the export started", async () => {
        installFakeShell({ export_artboards: () => ({ written: ["/x"] }) });
        const { runExport, editor } = await loadRun("Board", [artboard("A", 0), artboard("B", 1)]);
        const [first] = editor.artboards;
        editor.nodes = [
            { id: "n1", type: "shape", x: 10, y: 10, width: 20, height: 20, parentArtboardId: null },
        ];
        const running = runExport("png", 1);
        // A change while the first artboard is being painted: the node is moved off its artboard.
        editor.nodes[0]!.x = 99999;
        editor.nodes[0]!.parentArtboardId = null;
        await running;
        expect(first?.name).toBe("A");
        expect(painted).toEqual(["A:1", "B:0"]);
    });
});

describe("export without the shell", () => {
    function recordDownloads() {
        const downloads: Array<{ name: string; at: number }> = [];
        vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
            downloads.push({ name: this.download, at: Date.now() });
        });
        return downloads;
    }

    it.each([
        { artboards: ["A", "B"], names: ["Board-A.png", "Board-B.png"] },
        { artboards: ["A"], names: ["Board.png"] },
        { artboards: ["", "x/y"], names: ["Board-board.png", "Board-x_y.png"] },
    ])("downloads $names, 80 ms apart", async ({ artboards, names }) => {
        vi.useFakeTimers();
        const downloads = recordDownloads();
        const { runExport } = await loadRun(
            "Board",
            artboards.map((name, order) => artboard(name, order)),
        );
        const running = runExport("png", 2);
        await vi.runAllTimersAsync();
        await running;
        expect(downloads.map((download) => download.name)).toEqual(names);
        const gaps = downloads.slice(1).map((download, index) => download.at - downloads[index]!.at);
        expect(gaps.every((gap) => gap >= 80)).toBe(true);
        expect(statuses.at(-1)).toEqual(["已导出", `已导出 ${names.length} 张 PNG`]);
    });
});
