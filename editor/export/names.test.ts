import { describe, expect, it } from "vitest";

import { downloadNames, exportBaseName } from "./names";

describe("export names", () => {
    it.each([
        { name: "a/b:c", base: "a_b_c" },
        { name: "", base: "vistaloom" },
        { name: '\\/:*?<>|"', base: "_________" },
        // Only the nine characters: spaces, dots and other scripts stay.
        { name: " 情绪板 v1.2 ", base: " 情绪板 v1.2 " },
    ])("the board $name exports as $base", ({ name, base }) => {
        expect(exportBaseName(name)).toBe(base);
    });

    it("names one download after the board, several after the board and each artboard", () => {
        expect(downloadNames("Board", ["A"])).toEqual(["Board.png"]);
        expect(downloadNames("Board", ["A", "B"])).toEqual(["Board-A.png", "Board-B.png"]);
        expect(downloadNames("Trip", ["x/y", 'a"b'])).toEqual(["Trip-x_y.png", "Trip-a_b.png"]);
    });
});
