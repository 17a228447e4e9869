// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";

import { PALETTE } from "../board/presets";
import { loadPageMarkup } from "../page/test_support";
import { fillPalettes } from "./palette";

describe("the colour palettes", () => {
    it("offer the palette's colours, in order, in the text toolbar and between none and custom in the shape row", () => {
        loadPageMarkup();
        fillPalettes();
        fillPalettes();
        const colours = (selector: string) =>
            [...document.querySelectorAll<HTMLElement>(selector)].map((swatch) => swatch.dataset.color);
        expect(colours(".text-color-pop .mini-palette .swatch")).toEqual([...PALETTE]);
        expect(colours("#shapeColorRow button.swatch")).toEqual(["none", ...PALETTE]);
        const row = document.getElementById("shapeColorRow");
        expect(row?.lastElementChild?.classList.contains("is-custom")).toBe(true);
    });
});
