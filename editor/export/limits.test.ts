import { describe, expect, it } from "vitest";

import { createArtboard } from "../board/factory";
import type { Artboard } from "../board/types";
import { sizeRefusal } from "./limits";

function artboard(name: string, width: number, height: number): Artboard {
    return { ...createArtboard({ x: 0, y: 0 }, 0, "16:9"), name, width, height };
}

describe("canvas limits of an export", () => {
    it.each([
        { what: "a 16:9 artboard at 4×", boards: [artboard("A", 1200, 675)], scale: 4, refused: null },
        { what: "exactly the largest area", boards: [artboard("A", 4096, 4096)], scale: 4, refused: null },
        {
            what: "one pixel row beyond the area",
            boards: [artboard("A", 1200, 675), artboard("Big", 4096, 4096.25)],
            scale: 4,
            refused: /「Big」（16384×16385px）.*4×.*较小的倍率/,
        },
        {
            what: "a long side beyond 65535",
            boards: [artboard("Long", 16384, 1)],
            scale: 4,
            refused: /「Long」/,
        },
        {
            what: "less than a pixel",
            boards: [artboard("", 0.2, 100)],
            scale: 2,
            refused: /「未命名画板」.*不足 1 像素/,
        },
    ])("$what", ({ boards, scale, refused }) => {
        const text = sizeRefusal(boards, scale);
        if (refused === null) {
            expect(text).toBeNull();
        } else {
            expect(text).toMatch(refused);
        }
    });
});
