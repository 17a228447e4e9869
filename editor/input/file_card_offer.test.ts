import { describe, expect, it } from "vitest";

import { fileActionsAfterRelease } from "./file_card_offer";
import { node } from "./test_support";

describe("fileActionsAfterRelease", () => {
    const card = node({ id: "d", type: "document" });
    const shape = node({ id: "s" });

    it.each([
        {
            name: "a lone file card after a resize",
            released: "resize" as const,
            selected: [card],
            kind: "show",
        },
        { name: "a lone file card after a click on nothing", released: null, selected: [card], kind: "show" },
        {
            name: "a card with another node",
            released: "groupResize" as const,
            selected: [card, shape],
            kind: "hide",
        },
        { name: "a lone shape", released: "rotate" as const, selected: [shape], kind: "hide" },
        { name: "anything after a move", released: "move" as const, selected: [shape], kind: "keep" },
    ])("$name: $kind", ({ released, selected, kind }) => {
        expect(fileActionsAfterRelease(released, selected).kind).toBe(kind);
    });
});
