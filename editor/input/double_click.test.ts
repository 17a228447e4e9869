import { describe, expect, it } from "vitest";

import { doubleClickAction } from "./double_click";
import { node } from "./test_support";

describe("doubleClickAction", () => {
    const text = node({ id: "t", type: "text", zIndex: 1 });
    const card = node({ id: "d", type: "document", x: 200, width: 164, height: 204 });
    const picture = node({ id: "p", type: "image", zIndex: 2, x: 50, y: 30 });

    it.each([
        {
            name: "a text box opens in the editor",
            at: { x: 10, y: 10 },
            action: { kind: "editText", node: text },
        },
        {
            name: "a file card opens its file",
            at: { x: 300, y: 150 },
            action: { kind: "openFileCard", node: card },
        },
        { name: "a picture over a text box does nothing", at: { x: 60, y: 40 }, action: null },
        { name: "empty board does nothing", at: { x: 150, y: 300 }, action: null },
    ])("$name", ({ at, action }) => {
        expect(doubleClickAction(at, [text, card, picture])).toEqual(action);
    });
});
