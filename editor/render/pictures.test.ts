// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AssetRecord, EditorState } from "../board/types";

/** A decoded picture as the store sees it: a size, and whether it was closed. */
interface FakeBitmap {
    width: number;
    height: number;
    closed: boolean;
    close(): void;
    from: string;
}

const SIZES = new Map<string, { width: number; height: number }>();
/** A PNG's signature and header claiming 60000 × 60000 pixels. */
const BOMB_HEADER = new Uint8Array([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0xea, 0x60, 0,
    0, 0xea, 0x60, 8, 6, 0, 0, 0,
]);
const decoded: string[] = [];
const fetched: string[] = [];
let refuseLevels = false;

function bitmap(width: number, height: number, from: string): FakeBitmap {
    return {
        width,
        height,
        closed: false,
        from,
        close() {
            this.closed = true;
        },
    };
}

beforeEach(() => {
    SIZES.clear();
    fetched.length = 0;
    decoded.length = 0;
    refuseLevels = false;
    // The server's level is the picture reduced to the level asked for on its longest side; a data URL or an
    // original answers the picture at its own size. The blob's text says which picture it is.
    vi.stubGlobal("fetch", (url: string) => {
        fetched.push(url);
        const [address, query] = url.split("?");
        const id = url.startsWith("data:")
            ? url.slice(url.indexOf(",") + 1)
            : decodeURIComponent(address!.slice(address!.lastIndexOf("/") + 1));
        if (id === "broken") {
            return Promise.resolve(new Response("?", { status: 200 }));
        }
        if (id === "bomb") {
            // The shell refuses its levels; the original's header claims 60000 × 60000 pixels.
            return Promise.resolve(
                query
                    ? new Response("图片有 60000 × 60000 像素，边长超过 32768 像素的上限", { status: 422 })
                    : new Response(BOMB_HEADER),
            );
        }
        if (query && refuseLevels) {
            return Promise.resolve(new Response("", { status: 415 }));
        }
        return Promise.resolve(new Response(query ? `${id}|${new URLSearchParams(query).get("level")}` : id));
    });
    vi.stubGlobal("createImageBitmap", async (source: Blob | FakeBitmap, options?: ImageBitmapOptions) => {
        if (!(source instanceof Blob)) {
            return bitmap(options!.resizeWidth!, options!.resizeHeight!, `${source.from} reduced`);
        }
        const [id, level] = (await source.text()).split("|");
        decoded.push(id!);
        const size = SIZES.get(id!);
        if (!size) {
            throw new Error("cannot decode");
        }
        if (level) {
            const scale = Math.min(1, Number(level) / Math.max(size.width, size.height));
            const name = level === "512" ? `${id} level` : `${id} level ${level}`;
            return bitmap(Math.round(size.width * scale), Math.round(size.height * scale), name);
        }
        return bitmap(size.width, size.height, `${id} full`);
    });
});

afterEach(() => {
    vi.unstubAllGlobals();
});

async function loadStore() {
    vi.resetModules();
    return import("./pictures");
}

function boardOf(
    pictures: Record<string, { width: number; height: number }>,
    assetBase: string | null,
    mimeType = "image/png",
) {
    const assets = new Map<string, AssetRecord>();
    for (const [id, size] of Object.entries(pictures)) {
        SIZES.set(id, size);
        assets.set(id, {
            id,
            kind: "image",
            name: `${id}.png`,
            mimeType,
            ...(assetBase ? {} : { dataUrl: `data:image/png,${id}` }),
        });
    }
    return { assets, assetBase } as unknown as EditorState;
}

const drawn = (picture: unknown) => (picture as FakeBitmap | undefined)?.from;

describe("the picture store", () => {
    it.each([
        { name: "a picture's own data", base: null, small: "big full reduced" },
        {
            name: "the shell's picture server",
            base: "http://127.0.0.1:1/s/board/t/asset/",
            small: "big level",
        },
    ])(
        "draws the small level until the shown size needs more, then the full decode, from $name",
        async ({ base, small }) => {
            const store = await loadStore();
            store.rebuildPictureCache(
                boardOf({ big: { width: 4000, height: 3000 }, tiny: { width: 300, height: 200 } }, base),
            );
            expect(store.pictureToDraw("big", 300)).toBeUndefined();
            await store.waitForAllPictures();
            expect(store.pictureProgress()).toEqual({ settled: 2, total: 2 });
            expect(drawn(store.pictureToDraw("big", 400))).toBe(small);
            // A picture smaller than the level is never asked for more.
            expect(drawn(store.pictureToDraw("tiny", 2000))).toBe(base ? "tiny level" : "tiny full");
            const asked = store.pictureToDraw("big", 1500);
            expect(drawn(asked)).toBe(base ? small : "big full");
            await vi.waitFor(() => expect(drawn(store.pictureToDraw("big", 1500))).toBe("big full"));
            if (base) {
                expect(fetched.filter((url) => url.includes("big"))).toEqual([
                    `${base}big?level=512`,
                    `${base}big`,
                ]);
            }
        },
    );

    it("asks the shell for a JPEG's tiny level first, then the small level, and the full decode only beyond it", async () => {
        const base = "http://127.0.0.1:1/s/board/t/asset/";
        const store = await loadStore();
        store.rebuildPictureCache(
            boardOf(
                { photo: { width: 4000, height: 3000 }, thumb: { width: 100, height: 80 } },
                base,
                "image/jpeg",
            ),
        );
        await store.waitForAllPictures();
        expect(drawn(store.pictureToDraw("photo", 100))).toBe("photo level 128");
        // Shown larger than the tiny level: the small level is asked for, not the full decode.
        expect(drawn(store.pictureToDraw("photo", 300))).toBe("photo level 128");
        await vi.waitFor(() => expect(drawn(store.pictureToDraw("photo", 300))).toBe("photo level"));
        store.pictureToDraw("photo", 900);
        await vi.waitFor(() => expect(drawn(store.pictureToDraw("photo", 900))).toBe("photo full"));
        // A picture smaller than the tiny level is never asked for anything more.
        expect(drawn(store.pictureToDraw("thumb", 2000))).toBe("thumb level 128");
        expect(fetched).toEqual([
            `${base}photo?level=128`,
            `${base}thumb?level=128`,
            `${base}photo?level=512`,
            `${base}photo`,
        ]);
    });

    it("decodes the original itself when the shell cannot make a level, and marks a picture that cannot be decoded", async () => {
        const store = await loadStore();
        refuseLevels = true;
        store.rebuildPictureCache(
            boardOf(
                { svg: { width: 1024, height: 1024 }, broken: { width: 0, height: 0 } },
                "http://h/s/board/t/asset/",
            ),
        );
        SIZES.delete("broken");
        vi.spyOn(console, "warn").mockImplementation(() => {});
        await store.waitForAllPictures();
        expect(drawn(store.pictureToDraw("svg", 100))).toBe("svg full reduced");
        expect(store.pictureToDraw("broken", 100)).toBe("failed");
    });

    it.each([
        { name: "a level the shell refuses", base: "http://h/s/board/t/asset/" },
        { name: "a data URL", base: null },
    ])("never decodes a picture whose header is past the pixel limits: $name", async ({ base }) => {
        const store = await loadStore();
        vi.spyOn(console, "warn").mockImplementation(() => {});
        store.rebuildPictureCache(
            boardOf({ bomb: { width: 60000, height: 60000 }, fine: { width: 64, height: 64 } }, base),
        );
        await store.waitForAllPictures();
        expect(store.pictureToDraw("bomb", 100)).toBe("failed");
        expect(drawn(store.pictureToDraw("fine", 100))).toBeDefined();
        expect(decoded).not.toContain("bomb");
        // After the shell's refusal the original is not fetched to be decoded here instead.
        expect(fetched.filter((url) => url.includes("bomb") && !url.includes("?"))).toEqual(
            base ? [] : ["data:image/png,bomb"],
        );
        expect(document.getElementById("appToast")?.textContent).toBe(
            base
                ? "图片无法显示：图片有 60000 × 60000 像素，边长超过 32768 像素的上限"
                : "图片无法显示：图片有 60000 × 60000 像素，超过 2 亿像素或边长 32768 像素的上限",
        );
    });

    it("keeps full decodes within the budget, dropping the least recently drawn first and never one this frame drew", async () => {
        const store = await loadStore();
        // Each full decode takes 8192 × 8192 × 4 bytes = 256 MiB: two fit in 512 MiB.
        const side = { width: 8192, height: 8192 };
        store.rebuildPictureCache(boardOf({ a: side, b: side, c: side }, "http://h/s/board/t/asset/"));
        await store.waitForAllPictures();
        const show = async (id: string) => {
            store.beginPictureFrame();
            store.pictureToDraw(id, 4000);
            await vi.waitFor(() => expect(drawn(store.pictureToDraw(id, 4000))).toBe(`${id} full`));
        };
        await show("a");
        await show("b");
        expect(store.fullDecodeBytes()).toBe(2 * 256 * 1024 * 1024);
        await show("c");
        expect(store.fullDecodeBytes()).toBe(2 * 256 * 1024 * 1024);
        // a was drawn longest ago: it went back to its small level.
        expect(drawn(store.pictureToDraw("a", 100))).toBe("a level");
        store.beginPictureFrame();
        expect(drawn(store.pictureToDraw("b", 4000))).toBe("b full");
        expect(drawn(store.pictureToDraw("c", 4000))).toBe("c full");
        // a is wanted again while both others are in this frame: it waits at its small level.
        expect(drawn(store.pictureToDraw("a", 4000))).toBe("a level");
        await new Promise((resolve) => setTimeout(resolve, 20));
        expect(store.fullDecodeBytes()).toBe(2 * 256 * 1024 * 1024);
        expect(drawn(store.pictureToDraw("a", 4000))).toBe("a level");
    });

    it("keeps the levels of pictures whose content is unchanged when the board is shown again, and drops changed ones", async () => {
        const store = await loadStore();
        const board = boardOf(
            { same: { width: 800, height: 600 }, changed: { width: 800, height: 600 } },
            null,
        );
        store.rebuildPictureCache(board);
        await store.waitForAllPictures();
        const before = store.pictureToDraw("same", 100);
        board.assets.set("changed", {
            id: "changed",
            kind: "image",
            name: "c.png",
            dataUrl: "data:image/png,same",
        });
        store.rebuildPictureCache(board);
        expect(store.pictureToDraw("same", 100)).toBe(before);
        expect(store.pictureToDraw("changed", 100)).toBeUndefined();
        await store.waitForAllPictures();
        expect(drawn(store.pictureToDraw("changed", 100))).toBe("same full reduced");
    });
});
