// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AssetRecord, BoardSnapshot } from "../board/types";
import { createEditorState } from "../board/state";

const STAGING = "http://127.0.0.1:9/secret/staging/";
const BASE = "http://127.0.0.1:9/secret/board/t/asset/";

interface Posted {
    type: string;
    bytes: string;
}

/** A fake network: data URLs, the board's served contents, and the staging endpoint. */
function fakeNetwork(options: { refuse?: boolean } = {}) {
    const posted: Posted[] = [];
    const deleted: string[] = [];
    const served = new Map<string, string>([["held-by-file", "BYTES-FROM-FILE"]]);
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
        if (url.startsWith("data:")) {
            const [head, payload] = url.split(",", 2);
            return new Response(new Blob([atob(payload!)], { type: head!.slice(5).split(";")[0] ?? "" }));
        }
        if (url.startsWith(BASE)) {
            const content = served.get(decodeURIComponent(url.slice(BASE.length)));
            return content ? new Response(content) : new Response("", { status: 404 });
        }
        if (url.startsWith(STAGING) && init?.method === "DELETE") {
            deleted.push(url.slice(STAGING.length));
            return new Response(null, { status: 204 });
        }
        if (url === STAGING && init?.method === "POST") {
            const body = init.body as Blob;
            posted.push({
                type: String(new Headers(init.headers).get("Content-Type")),
                bytes: await body.text(),
            });
            if (options.refuse) {
                return new Response("暂存区已满", { status: 507 });
            }
            return Response.json({ ref: `ref${posted.length}`, size: body.size }, { status: 201 });
        }
        throw new Error(`unexpected fetch ${url}`);
    });
    return { posted, deleted };
}

async function load(stagingUrl: string | null = STAGING) {
    vi.resetModules();
    const { bridge } = await import("../page/bridge");
    bridge.capabilities = stagingUrl ? { stagingUrl } : {};
    return import("./staged_content");
}

function picture(id: string, bytes: string): AssetRecord {
    return {
        id,
        kind: "image",
        name: `${id}.png`,
        mimeType: "image/png",
        dataUrl: `data:image/png;base64,${btoa(bytes)}`,
    };
}

function snapshotWith(assets: Record<string, AssetRecord>): BoardSnapshot {
    return { assets } as unknown as BoardSnapshot;
}

beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
});

describe("writes with staged contents", () => {
    it("names new contents by reference, posting each once from the change report on, and leaves held ones alone", async () => {
        const { posted } = fakeNetwork();
        const staging = await load();
        const state = createEditorState();
        state.assets.set("a", picture("a", "AAAA"));
        state.assets.set("old", picture("old", "OLD"));
        staging.stageNewContents(state, new Set(["old"]));
        staging.stageNewContents(state, new Set(["old"]));
        const { snapshot: written } = await staging.contentsForWrite(
            snapshotWith({ a: state.assets.get("a")!, old: { id: "old", kind: "image" } }),
            new Set(["old"]),
            null,
        );
        expect(posted).toEqual([{ type: "image/png", bytes: "AAAA" }]);
        expect(written.assets.a).toEqual({
            id: "a",
            kind: "image",
            name: "a.png",
            mimeType: "image/png",
            staged: "ref1",
        });
        expect(written.assets.old).toEqual({ id: "old", kind: "image" });
    });

    it("posts a replaced content again, and a board opened by reference sends its file's contents staged too", async () => {
        const { posted } = fakeNetwork();
        const staging = await load();
        await staging.contentsForWrite(snapshotWith({ a: picture("a", "ONE") }), new Set(), null);
        const { snapshot: again } = await staging.contentsForWrite(
            snapshotWith({ a: picture("a", "TWO") }),
            new Set(),
            null,
        );
        const { snapshot: saveAs } = await staging.contentsForWrite(
            snapshotWith({ "held-by-file": { id: "held-by-file", kind: "image", mimeType: "image/jpeg" } }),
            new Set(),
            BASE,
        );
        expect(posted.map((each) => each.bytes)).toEqual(["ONE", "TWO", "BYTES-FROM-FILE"]);
        expect(again.assets.a?.dataUrl).toBeUndefined();
        expect(saveAs.assets["held-by-file"]).toMatchObject({ staged: "ref3" });
    });

    it("lets a staged content go once every write naming it has ended, and stages it anew for a later write", async () => {
        const { posted, deleted } = fakeNetwork();
        const staging = await load();
        const asset = picture("a", "AAAA");
        const save = await staging.contentsForWrite(snapshotWith({ a: asset }), new Set(), null);
        const saveAs = await staging.contentsForWrite(snapshotWith({ a: asset }), new Set(), null);
        expect(saveAs.snapshot.assets.a).toMatchObject({ staged: "ref1" });
        save.settle();
        await new Promise((resolve) => setTimeout(resolve, 10));
        expect(posted).toHaveLength(1);
        expect(deleted).toEqual([]);
        saveAs.settle();
        await vi.waitFor(() => expect(deleted).toEqual(["ref1"]));
        const later = await staging.contentsForWrite(snapshotWith({ a: asset }), new Set(), null);
        expect(later.snapshot.assets.a).toMatchObject({ staged: "ref2" });
    });

    it("carries contents inline where staging is refused or missing, and tries again at the next write", async () => {
        const refused = fakeNetwork({ refuse: true });
        let staging = await load();
        const asset = picture("a", "AAAA");
        const { snapshot: first } = await staging.contentsForWrite(
            snapshotWith({ a: asset }),
            new Set(),
            null,
        );
        const { snapshot: second } = await staging.contentsForWrite(
            snapshotWith({ a: asset }),
            new Set(),
            null,
        );
        expect(first.assets.a).toEqual(asset);
        expect(second.assets.a).toEqual(asset);
        expect(refused.posted).toHaveLength(2);

        const none = fakeNetwork();
        staging = await load(null);
        const { snapshot: inline } = await staging.contentsForWrite(
            snapshotWith({ a: asset }),
            new Set(),
            null,
        );
        expect(inline.assets.a).toEqual(asset);
        expect(none.posted).toEqual([]);
    });
});
