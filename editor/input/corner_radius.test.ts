import { describe, expect, it } from "vitest";

import { begin, end, move } from "./corner_radius";
import { entry, node } from "./test_support";

describe("dragging the corner radius", () => {
    it.each([
        { name: "starts from the drawn radius, not the stored one", stored: 500, dx: -10, radius: 20 },
        { name: "starts from 18 when none is stored", stored: undefined, dx: 5, radius: 23 },
        { name: "stops at half the shorter side", stored: 10, dx: 100, radius: 30 },
        { name: "stops at 0", stored: 10, dx: -100, radius: 0 },
    ])("$name", ({ stored, dx, radius }) => {
        const round = node({ id: "r", shape: "roundRect", width: 100, height: 60 });
        if (stored !== undefined) {
            round.cornerRadius = stored;
        }
        move(begin(round, { x: 40, y: 0 }, entry()), { x: 40 + dx, y: 0 }, [round]);
        expect(round.cornerRadius).toBe(radius);
    });

    it("reads only the horizontal distance, whatever the rotation", () => {
        const round = node({ id: "r", shape: "roundRect", cornerRadius: 10, rotation: Math.PI / 2 });
        const gesture = begin(round, { x: 0, y: 0 }, entry());
        const down = move(gesture, { x: 0.5, y: 80 }, [round]);
        expect([round.cornerRadius, down.changed]).toEqual([10.5, false]);
        expect(end(down, [round], []).history).toBeNull();
        const across = move(down, { x: -0.6, y: 0 }, [round]);
        expect([round.cornerRadius, across.changed]).toEqual([9.4, true]);
        expect(end(across, [round], []).history).toEqual(entry());
    });
});
