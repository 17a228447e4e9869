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
        // Slices of 1 and 2 characters cut every surrogate pair that can be cut; 1 MB cuts none.
        for (const slice of [1, 2, 3, 1 << 20]) {
            const body = await jsonBodyInPieces("artboards", items, others, slice);
            const text = new TextDecoder("utf-8", { fatal: true }).decode(body);
            expect(text).toBe(JSON.stringify({ artboards: items, ...others }));
        }
    });
});
