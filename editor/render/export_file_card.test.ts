import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import type { AssetRecord, BoardNode } from "../board/types";
import { paintFileCard } from "./file_card";
import { paintExportFileCard } from "./export_file_card";

/** A 2D context that keeps the texts written on it; every other call is accepted and ignored. */
function textRecorder(texts: string[]): CanvasRenderingContext2D {
    const context = {
        fillText: (text: string) => texts.push(text),
        measureText: (text: string) => ({ width: Array.from(text).length * 8 }),
    };
    return new Proxy(context, {
        get: (target, key) => (key in target ? target[key as keyof typeof target] : () => {}),
        set: () => true,
    }) as unknown as CanvasRenderingContext2D;
}

const card: BoardNode = {
    id: "doc_1",
    type: "document",
    x: 0,
    y: 0,
    width: 164,
    height: 204,
    assetId: "asset_1",
    parentArtboardId: null,
};

describe("file card texts on screen and off screen", () => {
    it.each([
        // The editor marks a missing asset FILE; an export reads the display name 文件.
        { name: "a missing asset", asset: undefined, texts: ["文件", "文件"], screen: ["FILE", "文件"] },
        { name: "an asset without a name", asset: { id: "asset_1" }, texts: ["文件", "文件"] },
        {
            name: "a name ending in a dot",
            asset: { id: "asset_1", name: "archive." },
            texts: ["FILE", "archive."],
        },
        { name: "a long extension", asset: { id: "asset_1", name: "a.sketch" }, texts: ["SKET", "a.sketch"] },
    ])(
        "$name: badge and name",
        ({
            asset,
            texts,
            screen,
        }: {
            asset: AssetRecord | undefined;
            texts: string[];
            screen?: string[];
        }) => {
            const state = createEditorState();
            if (asset) {
                state.assets.set("asset_1", asset);
            }
            const offScreen: string[] = [];
            paintExportFileCard(textRecorder(offScreen), card, state);
            const onScreen: string[] = [];
            paintFileCard(textRecorder(onScreen), card, asset, 1);
            expect(offScreen).toEqual(texts);
            expect(onScreen).toEqual(screen ?? texts);
        },
    );
});
