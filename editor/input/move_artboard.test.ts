import { describe, expect, it } from "vitest";

import { begin, end, move } from "./move_artboard";
import { artboard, entry, node } from "./test_support";

function board() {
    const frame = artboard({ id: "f", x: 0, y: 0, width: 400, height: 300 });
    // A member whose centre lies beyond its frame: it belongs there until something reassigns it.
    const member = node({ id: "m", x: 500, y: 10, parentArtboardId: "f" });
    const stranger = node({ id: "s", x: 50, y: 50 });
    return { frame, member, stranger, artboards: [frame], nodes: [member, stranger] };
}

describe("moving an artboard by its label", () => {
    it("carries only its member nodes, which stay its members wherever their centres lie", () => {
        const b = board();
        const gesture = begin(b.frame, b.nodes, { x: 10, y: -10 }, { x: 10, y: -10 }, entry());
        const step = move(gesture, { x: 110, y: -10 }, { x: 110, y: -10 }, b);
        expect([b.frame.x, b.member.x, b.stranger.x]).toEqual([100, 600, 50]);
        expect(end(step.gesture, b.nodes).history).toEqual(entry());
        expect(b.member.parentArtboardId).toBe("f");
        expect(b.stranger.parentArtboardId).toBeNull();
    });

    it.each([
        { name: "6 pixels keeps the long press", p: { x: 106, y: 94 }, cancel: false },
        { name: "7 pixels across cancels it", p: { x: 107, y: 100 }, cancel: true },
        { name: "7 pixels up cancels it", p: { x: 100, y: 93 }, cancel: true },
    ])("$name", ({ p, cancel }) => {
        const b = board();
        // At zoom 2 the 6 screen pixels are 3 board units.
        const gesture = begin(b.frame, b.nodes, { x: 50, y: 50 }, { x: 100, y: 100 }, entry());
        const w = { x: 50 + (p.x - 100) / 2, y: 50 + (p.y - 100) / 2 };
        expect(move(gesture, w, p, b).cancelLongPress).toBe(cancel);
    });

    it("takes no undo entry for a press held still", () => {
        const b = board();
        const gesture = begin(b.frame, b.nodes, { x: 0, y: 0 }, { x: 0, y: 0 }, entry());
        const step = move(gesture, { x: 0.3, y: 0.5 }, { x: 0.3, y: 0.5 }, b);
        expect(end(step.gesture, b.nodes).history).toBeNull();
    });
});
