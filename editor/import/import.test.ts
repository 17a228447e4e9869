// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { extensionOf, isBoardFileName, isPictureFile, isVideoFile } from "./kinds";
import { cellPosition, gridCell, placedPictureSize } from "./layout";
import { installFakeShell, loadPageMarkup, removeFakeShell, useMemoryStore } from "../page/test_support";

const opened = vi.hoisted(() => [] as string[]);
vi.mock("../lifecycle/open_requests", () => ({
    requestOpenProject: (path: string) => {
        opened.push(path);
        return Promise.resolve(true);
    },
}));

/** A picture the fake picture element "decodes": its data URL's payload names its size. */
function fakePictureUrl(width: number, height: number): string {
    return `data:image/png;base64,${btoa(`${width}x${height}`)}`;
}

class FakeImage {
    naturalWidth = 0;
    naturalHeight = 0;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    set src(url: string) {
        const match = /^(\d+)x(\d+)$/.exec(atob(url.slice(url.indexOf(",") + 1)));
        setTimeout(() => {
            if (!match) {
                this.onerror?.();
                return;
            }
            this.naturalWidth = Number(match[1]);
            this.naturalHeight = Number(match[2]);
            this.onload?.();
        }, 0);
    }
}

beforeEach(() => {
    opened.length = 0;
    loadPageMarkup();
    vi.stubGlobal("Image", FakeImage);
    vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
    removeFakeShell();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
});

describe("import layout", () => {
    it("puts nine 1000 × 500 pictures in a 3 × 3 grid of 260 × 130, 294 and 164 apart from the drop point", () => {
        const size = placedPictureSize(1000, 500);
        expect(size).toEqual({ width: 260, height: 130 });
        const corners = Array.from({ length: 9 }, (_, i) =>
            cellPosition({ x: 10, y: 20 }, gridCell(i, 9), size),
        );
        expect(corners).toEqual([
            { x: 10, y: 20 },
            { x: 304, y: 20 },
            { x: 598, y: 20 },
            { x: 10, y: 184 },
            { x: 304, y: 184 },
            { x: 598, y: 184 },
            { x: 10, y: 348 },
            { x: 304, y: 348 },
            { x: 598, y: 348 },
        ]);
    });

    it.each([
        [1000, 100, 260, 80],
        [50, 40, 80, 80],
        [260, 260, 260, 260],
        [3000, 2001, 260, 173],
        [2000, 1002, 260, 130],
        [1040, 2, 260, 80],
    ])("places a %i × %i picture at %i × %i", (width, height, placedWidth, placedHeight) => {
        expect(placedPictureSize(width, height)).toEqual({ width: placedWidth, height: placedHeight });
    });

    it("offsets each cell by its own node's size, in ceil(√n) columns", () => {
        expect([1, 2, 4, 5, 10].map((n) => gridCell(n - 1, n))).toEqual([
            { column: 0, row: 0 },
            { column: 1, row: 0 },
            { column: 1, row: 1 },
            { column: 1, row: 1 },
            { column: 1, row: 2 },
        ]);
        expect(cellPosition({ x: 0, y: 0 }, { column: 2, row: 1 }, { width: 100, height: 80 })).toEqual({
            x: 268,
            y: 114,
        });
    });
});

describe("file kinds", () => {
    it.each([
        ["photo.JPG", "", true, false, "jpg"],
        ["clip.final.MoV", "", false, true, "mov"],
        ["notes.txt", "text/plain", false, false, "txt"],
        ["scan", "image/tiff", true, false, ""],
        ["movie.mp4 ", "", false, false, ""],
        ["a.b-c", "", false, false, ""],
        ["voice", "video/webm", false, true, ""],
    ])("%s (%s): picture %s, video %s, extension %s", (name, type, picture, video, extension) => {
        expect(isPictureFile({ name, type })).toBe(picture);
        expect(isVideoFile({ name, type })).toBe(video);
        expect(extensionOf(name)).toBe(extension);
    });

    it("takes a board file by its extension in any letter case", () => {
        expect(["a.vistaloom", "/x/B.VISTALOOM", "c.VistaLoom"].every(isBoardFileName)).toBe(true);
        expect(isBoardFileName("d.vistaloom.png")).toBe(false);
    });
});

async function loadImport() {
    vi.resetModules();
    await useMemoryStore();
    const batch = await import("./import_batch");
    const routes = await import("./routes");
    const { editor } = await import("../board/state");
    return { ...batch, ...routes, editor };
}

describe("importing dropped paths", () => {
    it("makes pictures and cards in one grid with one z-order, reads each picture, and adds them as one undo step", async () => {
        const reads: string[] = [];
        const shell = installFakeShell({
            describe_import_paths: () => [
                {
                    path: "/p/wide.png",
                    name: "wide.png",
                    mime_type: "image/png",
                    size: 2_000_000,
                    is_image: true,
                },
                { path: "/p/huge.jpg", mime_type: "image/jpeg", size: 150 * 1024 * 1024, is_image: true },
                { path: "/p/talk.mkv", size: 5 },
                { path: "/p/gone.png", name: "gone.png", mime_type: "image/png", size: 10 },
                { path: "/p/broken.png", name: "broken.png", mime_type: "image/png", size: 10 },
                { path: "/p/tall.png", name: "tall.png", mime_type: "image/png", size: 20_000_000 },
            ],
            read_file_data_url: ({ path }) => {
                reads.push(String(path));
                if (path === "/p/gone.png") {
                    return "";
                }
                if (path === "/p/broken.png") {
                    return "data:image/png;base64,AAAA";
                }
                return path === "/p/wide.png" ? fakePictureUrl(1000, 500) : fakePictureUrl(100, 400);
            },
        });
        const flow = await loadImport();
        flow.editor.nodes.push({
            id: "old",
            type: "shape",
            x: 0,
            y: 0,
            width: 1,
            height: 1,
            zIndex: 7,
            parentArtboardId: null,
        });
        await flow.importPaths(["/p/wide.png"], { x: 100, y: 50 });

        expect(reads.sort()).toEqual(["/p/broken.png", "/p/gone.png", "/p/tall.png", "/p/wide.png"]);
        const added = flow.editor.nodes.slice(1);
        expect(
            added.map((node) => [node.type, node.x, node.y, node.width, node.height, node.zIndex]),
        ).toEqual([
            ["image", 100, 50, 260, 130, 8],
            ["document", 298, 50, 164, 204, 8],
            ["document", 496, 50, 164, 204, 8],
            // gone.png (empty answer) and broken.png (cannot be decoded) leave their cells empty.
            ["image", 100 + 2 * (80 + 34), 50 + 260 + 34, 80, 260, 8],
        ]);
        const assets = added.map((node) => flow.editor.assets.get(node.assetId!)!);
        expect(assets.map((asset) => [asset.kind, asset.name, asset.sourcePath])).toEqual([
            ["image", "wide.png", "/p/wide.png"],
            ["document", "huge.jpg", "/p/huge.jpg"],
            ["video", "talk.mkv", "/p/talk.mkv"],
            ["image", "tall.png", "/p/tall.png"],
        ]);
        expect(assets[1]).toMatchObject({
            embedded: false,
            fileSize: 150 * 1024 * 1024,
            mimeType: "image/jpeg",
        });
        expect([...flow.editor.selectedIds]).toEqual(added.map((node) => node.id));
        expect(flow.editor.history).toHaveLength(1);
        expect(flow.editor.history[0]!.nodes.map((node) => node.id)).toEqual(["old"]);
        expect(document.getElementById("appToast")?.textContent).toBe("1 个文件无法导入：broken.png");
        expect(shell.commands().filter((command) => command === "register_asset_path")).toEqual([]);
    });

    it("has the shell convert pictures the board cannot show, and makes a card with a notice when it cannot", async () => {
        const shell = installFakeShell({
            describe_import_paths: () => [
                { path: "/p/IMG_1.HEIC", mime_type: "image/heic", size: 3_000_000, is_image: true },
                { path: "/p/scan.tif", size: 9, is_image: true },
            ],
            convert_import_picture: ({ path }) => {
                if (path === "/p/scan.tif") {
                    throw new Error("无法解码图片");
                }
                return {
                    dataUrl: fakePictureUrl(4032, 3024),
                    mimeType: "image/jpeg",
                    name: "IMG_1.jpg",
                    convertedFrom: "image/heic",
                };
            },
        });
        const flow = await loadImport();
        await flow.importPaths(["/p/IMG_1.HEIC", "/p/scan.tif"], { x: 0, y: 0 });
        const assets = flow.editor.nodes.map((node) => [node.type, flow.editor.assets.get(node.assetId!)]);
        expect(assets).toMatchObject([
            [
                "image",
                {
                    name: "IMG_1.jpg",
                    mimeType: "image/jpeg",
                    convertedFrom: "image/heic",
                    width: 4032,
                    sourcePath: "/p/IMG_1.HEIC",
                },
            ],
            ["document", { name: "scan.tif", sourcePath: "/p/scan.tif", embedded: false }],
        ]);
        expect(shell.commands()).not.toContain("read_file_data_url");
        expect(document.getElementById("appToast")?.textContent).toBe(
            "1 个图片无法在画布上显示，已作为引用卡片导入：scan.tif",
        );
    });

    it("has the shell stage pictures it can, holds them by reference, saves them by name and lets them go with the board", async () => {
        const staging = "http://127.0.0.1:9/secret/staging/";
        const described = [
            {
                path: "/p/photo.jpg",
                name: "photo.jpg",
                mime_type: "image/jpeg",
                size: 3_000_000,
                is_image: true,
            },
            {
                path: "/p/drawing.svg",
                name: "drawing.svg",
                mime_type: "image/svg+xml",
                size: 300,
                is_image: true,
            },
            { path: "/p/full.png", name: "full.png", mime_type: "image/png", size: 40, is_image: true },
            { path: "/p/IMG.HEIC", name: "IMG.HEIC", mime_type: "image/heic", size: 9, is_image: true },
        ];
        const shell = installFakeShell({
            describe_import_paths: () => described,
            stage_import_pictures: ({ paths }) =>
                (paths as string[]).map((path) =>
                    path === "/p/photo.jpg"
                        ? { ref: "r1", size: 3_000_000, mimeType: "image/jpeg", width: 3000, height: 4000 }
                        : path === "/p/drawing.svg"
                          ? { ref: "r2", size: 300, mimeType: "image/svg+xml" }
                          : { error: "暂存的资源合计超过 1 GB 上限，请先保存再添加" },
                ),
            read_file_data_url: () => fakePictureUrl(50, 40),
            convert_import_picture: () => ({
                dataUrl: fakePictureUrl(60, 30),
                mimeType: "image/jpeg",
                name: "IMG.jpg",
                convertedFrom: "image/heic",
            }),
        });
        // The picture element reads the size of a picture the shell could not measure from where it serves it.
        vi.stubGlobal(
            "Image",
            class extends FakeImage {
                override set src(url: string) {
                    super.src = url === `${staging}r2` ? fakePictureUrl(10, 10) : url;
                }
            },
        );
        const fetches: Array<[string, string]> = [];
        vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
            fetches.push([init?.method ?? "GET", url]);
            return Promise.resolve(new Response(null, { status: 404 }));
        });
        const flow = await loadImport();
        const { bridge } = await import("../page/bridge");
        bridge.capabilities = { stagingUrl: staging };
        await flow.importPaths(
            described.map((entry) => entry.path),
            { x: 0, y: 0 },
        );

        // Only the pictures the web view shows as they are were asked for, in one group; the refused one
        // was read as before, the HEIC converted.
        expect(shell.named("stage_import_pictures").map((call) => call.args)).toEqual([
            { paths: ["/p/photo.jpg", "/p/drawing.svg", "/p/full.png"] },
        ]);
        expect(shell.named("read_file_data_url").map((call) => call.args)).toEqual([{ path: "/p/full.png" }]);
        const assets = flow.editor.nodes.map((node) => flow.editor.assets.get(node.assetId!)!);
        expect(assets.map((asset) => [asset.name, asset.width, asset.height, "dataUrl" in asset])).toEqual([
            ["photo.jpg", 3000, 4000, false],
            ["drawing.svg", 10, 10, false],
            ["full.png", 50, 40, true],
            ["IMG.jpg", 60, 30, true],
        ]);
        expect(flow.editor.nodes.map((node) => [node.width, node.height])).toEqual([
            [195, 260],
            [80, 80],
            [80, 80],
            [80, 80],
        ]);
        // Drawn from where the shell serves them: the photo's tiny level first.
        await vi.waitFor(() =>
            expect(fetches.map(([, url]) => url)).toEqual(expect.arrayContaining([`${staging}r1?level=128`])),
        );

        // A write names them by reference and never withdraws them; the board going does, after its writes.
        const { contentsForWrite } = await import("../lifecycle/staged_content");
        const { buildSnapshot } = await import("../board/snapshot");
        const snapshot = buildSnapshot(true, null, flow.editor);
        const written = await contentsForWrite(snapshot, new Set(), null);
        const [photo, drawing] = assets.map((asset) => written.snapshot.assets[asset.id]);
        expect([photo, drawing]).toMatchObject([{ staged: "r1" }, { staged: "r2" }]);
        expect(photo).not.toHaveProperty("dataUrl");
        written.settle();
        await Promise.resolve();
        expect(fetches.filter(([method]) => method === "DELETE")).toEqual([]);

        const { releaseHeldContents } = await import("../lifecycle/staged_content");
        const { heldContentUrl } = await import("../page/held_contents");
        const withdraw = releaseHeldContents();
        expect(heldContentUrl(assets[0]!.id)).toBe(`${staging}r1`);
        withdraw();
        expect(heldContentUrl(assets[0]!.id)).toBeNull();
        expect(fetches.filter(([method]) => method === "DELETE")).toEqual([
            ["DELETE", `${staging}r1`],
            ["DELETE", `${staging}r2`],
        ]);
    });

    it("opens a board file among the paths instead of importing, and ignores a drop without paths", async () => {
        const shell = installFakeShell({ describe_import_paths: () => [] });
        const flow = await loadImport();
        await flow.onNativeDrop({ paths: ["/p/a.png", "/p/Board.VISTALOOM"], position: { x: 5, y: 5 } });
        await flow.onNativeDrop({ paths: [] });
        await flow.onNativeDrop("nonsense");
        expect(opened).toEqual(["/p/Board.VISTALOOM"]);
        expect(shell.commands()).toEqual([]);
    });

    it("imports nothing and says which files failed when the shell cannot describe them", async () => {
        installFakeShell({
            describe_import_paths: () => {
                throw new Error("AUTH_REQUIRED");
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadImport();
        await flow.importPaths(["/p/one.png", "/p/two.png"], { x: 0, y: 0 });
        expect(flow.editor.nodes).toEqual([]);
        expect(flow.editor.history).toEqual([]);
        expect(document.getElementById("appToast")?.textContent).toBe("2 个文件无法导入：one.png…");
    });

    it("fills in missing fields of a described path", async () => {
        const flow = await loadImport();
        expect(
            [
                { path: "/a/Board.vistaloom" },
                { path: "/a/pic", mimeType: "image/webp", fileSize: 3 },
                {},
                null,
            ].map(flow.toImportEntry),
        ).toEqual([
            {
                path: "/a/Board.vistaloom",
                name: "Board",
                mimeType: "application/octet-stream",
                fileSize: 0,
                isImage: false,
            },
            { path: "/a/pic", name: "pic", mimeType: "image/webp", fileSize: 3, isImage: true },
            { path: "", name: "文件", mimeType: "application/octet-stream", fileSize: 0, isImage: false },
            { path: "", name: "文件", mimeType: "application/octet-stream", fileSize: 0, isImage: false },
        ]);
    });
});

/** A PNG's signature and header claiming `width` × `height` pixels, and nothing else. */
function pngHeader(width: number, height: number): Uint8Array<ArrayBuffer> {
    const be32 = (v: number) => [(v >>> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
    return new Uint8Array([
        0x89,
        0x50,
        0x4e,
        0x47,
        0x0d,
        0x0a,
        0x1a,
        0x0a,
        ...be32(13),
        0x49,
        0x48,
        0x44,
        0x52,
        ...be32(width),
        ...be32(height),
        8,
        2,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
    ]);
}

describe("pictures past the pixel limits", () => {
    it("become file cards with a notice, read from the header of a dropped file or told by the shell", async () => {
        const notice = "1 个图片超过 2 亿像素或边长 32768 像素的上限，已作为引用卡片导入：";
        installFakeShell({
            describe_import_paths: () => [
                {
                    path: "/p/staged.jpg",
                    name: "staged.jpg",
                    mime_type: "image/jpeg",
                    size: 300,
                    is_image: true,
                },
                { path: "/p/read.png", name: "read.png", mime_type: "image/png", size: 33, is_image: true },
                { path: "/p/fine.png", name: "fine.png", mime_type: "image/png", size: 40, is_image: true },
            ],
            stage_import_pictures: ({ paths }) =>
                (paths as string[]).map((path) =>
                    path === "/p/staged.jpg"
                        ? { ref: "r1", size: 300, mimeType: "image/jpeg", width: 60000, height: 60000 }
                        : path === "/p/fine.png"
                          ? { ref: "r2", size: 40, mimeType: "image/png", width: 50, height: 40 }
                          : { error: "暂存区不可用" },
                ),
            read_file_data_url: () =>
                `data:image/png;base64,${btoa(String.fromCharCode(...pngHeader(20000, 20000)))}`,
        });
        const fetches: string[] = [];
        vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
            fetches.push(`${init?.method ?? "GET"} ${url}`);
            return Promise.resolve(new Response(null, { status: 204 }));
        });
        const flow = await loadImport();
        const { bridge } = await import("../page/bridge");
        bridge.capabilities = { stagingUrl: "http://127.0.0.1:9/s/staging/" };

        const bomb = new File([pngHeader(20000, 20000)], "bomb.png", { type: "image/png" });
        await flow.importFiles([bomb], { x: 0, y: 0 });
        expect(flow.editor.nodes.map((node) => node.type)).toEqual(["document"]);
        expect(flow.editor.assets.get(flow.editor.nodes[0]!.assetId!)).toMatchObject({
            kind: "document",
            name: "bomb.png",
        });
        expect(document.getElementById("appToast")?.textContent).toBe(`${notice}bomb.png`);

        await flow.importPaths(["/p/staged.jpg", "/p/read.png", "/p/fine.png"], { x: 0, y: 0 });
        const added = flow.editor.nodes.slice(1);
        expect(added.map((node) => [node.type, flow.editor.assets.get(node.assetId!)?.sourcePath])).toEqual([
            ["document", "/p/staged.jpg"],
            ["document", "/p/read.png"],
            ["image", "/p/fine.png"],
        ]);
        expect(document.getElementById("appToast")?.textContent).toBe(
            "2 个图片超过 2 亿像素或边长 32768 像素的上限，已作为引用卡片导入：staged.jpg…",
        );
        // The staged copy is let go: nothing on the board holds it.
        await vi.waitFor(() => expect(fetches).toContain("DELETE http://127.0.0.1:9/s/staging/r1"));
    }, 60_000);
});

describe("importing dropped files", () => {
    it("skips pictures over 128 MB with a notice, makes a card for other files, and registers their paths", async () => {
        const shell = installFakeShell();
        const flow = await loadImport();
        const big = new File(["x"], "big.png", { type: "image/png" });
        Object.defineProperty(big, "size", { value: 200 * 1024 * 1024 });
        const notes = new File(["hello"], "notes.txt", { type: "text/plain" });
        Object.defineProperty(notes, "path", { value: "/home/u/notes.txt" });
        await flow.importFiles([big, notes], { x: 0, y: 0 });
        expect(document.getElementById("appToast")?.textContent).toBe(
            "已导入 1 个文件为引用卡片，不内嵌文件内容。",
        );
        expect(flow.editor.nodes.map((node) => [node.type, node.width, node.height])).toEqual([
            ["document", 164, 204],
        ]);
        const card = flow.editor.assets.get(flow.editor.nodes[0]!.assetId!)!;
        expect(card).toMatchObject({ kind: "document", name: "notes.txt", sourcePath: "/home/u/notes.txt" });
        expect(shell.named("register_asset_path").map((call) => call.args)).toEqual([
            { path: "/home/u/notes.txt" },
        ]);
    });

    it("shows the skip notice alone when only oversized pictures were dropped, and does nothing for no files", async () => {
        installFakeShell();
        const flow = await loadImport();
        const big = new File(["x"], "big.jpg", { type: "image/jpeg" });
        Object.defineProperty(big, "size", { value: 129 * 1024 * 1024 });
        await flow.importFiles([big], { x: 0, y: 0 });
        expect(document.getElementById("appToast")?.textContent).toBe("已跳过 1 个超过 128 MB 的图片。");
        await flow.importFiles([], { x: 0, y: 0 });
        expect(flow.editor.nodes).toEqual([]);
        expect(flow.editor.history).toEqual([]);
    });
});

describe("pasting from the desktop clipboard", () => {
    it("imports staged pictures at the pointer over the canvas, copied files as a drop, and says why web pictures are not", async () => {
        const staging = "http://127.0.0.1:9/secret/staging/";
        let answer: unknown = {};
        const shell = installFakeShell({
            read_system_clipboard: () => answer,
            describe_import_paths: ({ paths }) =>
                (paths as string[]).map((path) => ({
                    path,
                    name: path.split("/").pop(),
                    mime_type: "text/plain",
                    size: 5,
                    is_image: false,
                })),
        });
        vi.stubGlobal("fetch", () => Promise.resolve(new Response(null, { status: 404 })));
        const flow = await loadImport();
        const { bridge } = await import("../page/bridge");
        bridge.capabilities = { stagingUrl: staging };
        flow.editor.view = "canvas";

        // A picture and a refused one, pasted with the pointer over the canvas at (100, 50).
        answer = {
            paths: [],
            pictures: [
                {
                    ref: "r1",
                    size: 2_000,
                    mimeType: "image/png",
                    name: "剪贴板图片.png",
                    width: 520,
                    height: 260,
                },
                { error: "图片超过 128 MB 上限" },
            ],
            remote: 0,
        };
        flow.editor.pointerOnCanvas = { x: 100, y: 50 };
        await flow.pasteSystemClipboard(flow.editor);
        const [picture] = flow.editor.nodes;
        expect(flow.editor.nodes).toHaveLength(1);
        const asset = flow.editor.assets.get(picture!.assetId!);
        expect(asset).toMatchObject({
            name: "剪贴板图片.png",
            width: 520,
            height: 260,
            mimeType: "image/png",
        });
        expect(asset).not.toHaveProperty("sourcePath");
        expect(asset).not.toHaveProperty("dataUrl");
        const { screenToWorld } = await import("../render/viewport");
        expect({ x: picture!.x, y: picture!.y }).toEqual(
            screenToWorld({ x: 100, y: 50 }, flow.editor.viewport),
        );
        expect(document.getElementById("appToast")?.textContent).toContain("图片超过 128 MB 上限");
        expect(flow.editor.history).toHaveLength(1);

        // Copied files go the way of a drop of them; the pointer left the canvas: the middle is taken.
        answer = { paths: ["/home/u/notes.txt"], pictures: [], remote: 0 };
        flow.editor.pointerOnCanvas = null;
        await flow.pasteSystemClipboard(flow.editor);
        expect(shell.named("describe_import_paths").map((call) => call.args)).toEqual([
            { paths: ["/home/u/notes.txt"] },
        ]);
        const card = flow.editor.nodes.at(-1)!;
        expect(card.type).toBe("document");
        expect({ x: card.x, y: card.y }).toEqual(flow.defaultImportPoint(flow.editor));

        // A board file among them opens instead.
        answer = { paths: ["/home/u/Trip.vistaloom"], pictures: [], remote: 0 };
        await flow.pasteSystemClipboard(flow.editor);
        expect(opened).toEqual(["/home/u/Trip.vistaloom"]);

        // Pictures named by web addresses only: nothing is fetched, and the toast says so.
        answer = { paths: [], pictures: [], remote: 2 };
        const before = flow.editor.nodes.length;
        await flow.pasteSystemClipboard(flow.editor);
        expect(flow.editor.nodes).toHaveLength(before);
        expect(document.getElementById("appToast")?.textContent).toBe(
            "剪贴板里的网络图片不会被下载。请先把图片保存到本地，再复制文件粘贴。",
        );

        // Away from the board nothing is read.
        flow.editor.view = "home";
        const reads = shell.named("read_system_clipboard").length;
        await flow.pasteSystemClipboard(flow.editor);
        expect(shell.named("read_system_clipboard")).toHaveLength(reads);
    }, 60_000);
});
