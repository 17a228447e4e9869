import { describe, expect, it } from "vitest";

import { begin, end, move, selectionAfterPress } from "./move";
import { artboard, entry, node } from "./test_support";

describe("selectionAfterPress", () => {
    it.each([
        {
            name: "a plain press selects the node alone",
            before: ["a", "b"],
            id: "c",
            shift: false,
            after: ["c"],
        },
        {
            name: "a press on a selected node keeps the group",
            before: ["a", "b"],
            id: "b",
            shift: false,
            after: ["a", "b"],
        },
        { name: "Shift adds the node", before: ["a"], id: "b", shift: true, after: ["a", "b"] },
        { name: "Shift removes a selected node", before: ["a", "b"], id: "a", shift: true, after: ["b"] },
    ])("$name", ({ before, id, shift, after }) => {
        expect([...selectionAfterPress(new Set(before), id, shift)]).toEqual(after);
    });
});

describe("moving the selection", () => {
    it("moves the nodes left selected after a Shift press removed the pressed one", () => {
        const a = node({ id: "a", x: 0, y: 0 });
        const b = node({ id: "b", x: 200, y: 0 });
        const selected = selectionAfterPress(new Set(["a", "b"]), "a", true);
        const gesture = begin(
            { x: 10, y: 10 },
            [a, b].filter((n) => selected.has(n.id)),
            entry(),
        );
        move(gesture, { x: 30, y: 25 }, [a, b]);
        expect([a.x, a.y, b.x, b.y]).toEqual([0, 0, 220, 15]);
    });

    it("places nodes from their start copies, so moves do not add up", () => {
        const a = node({ id: "a", x: 5, y: 5 });
        const gesture = begin({ x: 0, y: 0 }, [a], entry());
        const first = move(gesture, { x: 10, y: 0 }, [a]);
        move(first, { x: 12, y: 3 }, [a]);
        expect([a.x, a.y]).toEqual([17, 8]);
        expect(gesture.startNodes[0]).toMatchObject({ x: 5, y: 5 });
    });

    it.each([
        { name: "0.4 units", to: { x: 0.4, y: -0.4 }, changed: false },
        { name: "exactly 0.5 units", to: { x: 0.5, y: 0 }, changed: false },
        { name: "0.6 units down", to: { x: 0, y: 0.6 }, changed: true },
    ])("a drag of $name changes the board: $changed", ({ to, changed }) => {
        const a = node({ id: "a" });
        const gesture = move(begin({ x: 0, y: 0 }, [a], entry()), to, [a]);
        expect([gesture.changed, gesture.dragged]).toEqual([changed, changed]);
        // The release always reports; only a change pushes the undo entry.
        expect(end(gesture, [a], [])).toEqual({
            history: changed ? entry() : null,
            reportChange: true,
            selectTool: false,
        });
    });

    it("stays changed when the pointer comes back to the start", () => {
        const a = node({ id: "a" });
        const away = move(begin({ x: 0, y: 0 }, [a], entry()), { x: 40, y: 0 }, [a]);
        expect(move(away, { x: 0, y: 0 }, [a]).changed).toBe(true);
    });

    it("skips nodes deleted mid-drag and reassigns parents at the release", () => {
        const a = node({ id: "a" });
        const gone = node({ id: "gone" });
        const gesture = move(begin({ x: 0, y: 0 }, [a, gone], entry()), { x: 1000, y: 0 }, [a]);
        end(gesture, [a], [artboard({ id: "f", x: 900, y: 0, width: 300, height: 300 })]);
        expect(a.parentArtboardId).toBe("f");
    });
});
