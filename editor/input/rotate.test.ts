import { describe, expect, it } from "vitest";

import { begin, end, move, normalizeAngle, snapRotation } from "./rotate";
import { degrees, entry, node } from "./test_support";

const rad = (deg: number) => (deg * Math.PI) / 180;

describe("snapRotation", () => {
    it.each([
        { angle: 47, shift: false, snapped: 45 },
        { angle: 40.1, shift: false, snapped: 45 },
        { angle: 51, shift: false, snapped: 51 },
        { angle: 40, shift: false, snapped: 40 },
        { angle: -93, shift: false, snapped: -90 },
        { angle: 52, shift: true, snapped: 45 },
        { angle: 53, shift: true, snapped: 60 },
        { angle: 7.5, shift: true, snapped: 15 },
        { angle: -7.5, shift: true, snapped: 0 },
    ])("$angle° with Shift $shift gives $snapped°", ({ angle, shift, snapped }) => {
        expect(degrees(snapRotation(rad(angle), shift))).toBe(snapped);
    });
});

describe("normalizeAngle", () => {
    it.each([
        { angle: 190, normal: -170 },
        { angle: 180, normal: 180 },
        { angle: -180, normal: 180 },
        { angle: 540, normal: 180 },
        { angle: -200, normal: 160 },
    ])("$angle° is $normal°", ({ angle, normal }) => {
        expect(degrees(normalizeAngle(rad(angle)))).toBe(normal);
    });
});

describe("a rotation gesture", () => {
    // A 100 × 100 box at the origin: centre (50, 50); grabbed straight to the right of the centre.
    const grab = { x: 150, y: 50 };
    const pointerAt = (deg: number) => ({
        x: 50 + 100 * Math.cos(rad(deg)),
        y: 50 + 100 * Math.sin(rad(deg)),
    });

    it.each([
        { start: 0, turn: 47, shift: false, result: 45 },
        { start: 0, turn: 51, shift: false, result: 51 },
        { start: 0, turn: 52, shift: true, result: 45 },
        { start: 0, turn: 53, shift: true, result: 60 },
        { start: 170, turn: 20, shift: false, result: -170 },
        { start: 30, turn: -60, shift: false, result: -30 },
    ])("from $start° turned by $turn° (Shift $shift) lands on $result°", ({ start, turn, shift, result }) => {
        const box = node({ id: "n", width: 100, height: 100, rotation: rad(start) });
        const gesture = begin(box, grab, entry());
        move(gesture, pointerAt(turn), [box], shift);
        expect(degrees(box.rotation!)).toBe(result);
    });

    it("turns about the unrotated centre and counts any move as a change", () => {
        const box = node({ id: "n", x: 10, y: 20, width: 100, height: 40 });
        const gesture = begin(box, { x: 60, y: 0 }, entry());
        expect(gesture.center).toEqual({ x: 60, y: 40 });
        expect(gesture.startRotation).toBe(0);
        const still = move(gesture, { x: 60, y: 0 }, [box], false);
        expect(still.changed).toBe(true);
        expect(end(still).history).toEqual(entry());
        // Pressed and released without a move: reported, no undo entry.
        expect(end(gesture)).toEqual({ history: null, reportChange: true, selectTool: false });
    });

    it("skips a node that disappeared during the gesture", () => {
        const box = node({ id: "n" });
        const gesture = begin(box, grab, entry());
        expect(() => move(gesture, pointerAt(90), [], false)).not.toThrow();
    });
});
