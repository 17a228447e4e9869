import { describe, expect, it } from "vitest";

import { jsonBodyInPieces } from "./request_body";

describe("an export request's body", () => {
    it.each([
        { items: [], others: { suggestedName: "vistaloom" } },
        {
            items: [
                { name: 'a"b\\c', pngBase64: "data:image/png;base64,AAAA" },
                { name: "情绪板 \u2028 \u0000 😀", pngBase64: "data:image/png;base64,BBBB" },
            ],
            others: { suggestedName: "Trip/2026" },
        },
        { items: [{ name: "x", width: 1200.5, pixelWidth: 2401 }], others: {} },
    ])("is the JSON the bridge would send for $items.length items", async ({ items, others }) => {
        const body = await jsonBodyInPieces("artboards", items, others);
        const text = new TextDecoder("utf-8", { fatal: true }).decode(body);
        expect(JSON.parse(text)).toEqual({ artboards: items, ...others });
        expect(text).toBe(JSON.stringify({ artboards: items, ...others }));
    });
});
