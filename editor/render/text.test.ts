import { describe, expect, it } from "vitest";

import { wrapTextLines } from "./text";

/** A measurer where every character is 10 wide, except "W" (50 wide). */
function measurer(font = "16px test") {
    let calls = 0;
    return {
        font,
        measureText(text: string) {
            calls += 1;
            let width = 0;
            for (const character of text) {
                width += character === "W" ? 50 : 10;
            }
            return { width } as TextMetrics;
        },
        get calls() {
            return calls;
        },
    };
}

describe("wrapping text", () => {
    it("breaks 30 characters that fit 12 a line into lines of 12, 12 and 6", () => {
        const text = "一二三四五六七八九十".repeat(3);
        const lines = wrapTextLines(measurer(), text, 125);
        expect(lines.map((line) => Array.from(line).length)).toEqual([12, 12, 6]);
        expect(lines.join("")).toBe(text);
    });

    it.each([
        { name: "an empty text has no lines", text: "", lines: [] },
        { name: "breaks fall between any two characters, not at words", text: "ab cd", lines: ["ab ", "cd"] },
        {
            name: "a character wider than the line keeps a line of its own",
            text: "aWb",
            lines: ["a", "W", "b"],
        },
        { name: "a line break starts a new line", text: "ab\ncd", lines: ["ab", "cd"] },
        { name: "blank lines between breaks stay", text: "a\n\nb\r\nc\n", lines: ["a", "", "b", "c", ""] },
        {
            name: "a long line before a break wraps first",
            text: "abcdefg\nh",
            lines: ["abc", "def", "g", "h"],
        },
        { name: "whole code points are never split", text: "😀😀😀😀", lines: ["😀😀😀", "😀"] },
    ])("$name", ({ text, lines }) => {
        expect(wrapTextLines(measurer(), text, 35)).toEqual(lines);
    });

    it("measures a text once per font and width", () => {
        const context = measurer("17px cached");
        const first = wrapTextLines(context, "abcdefghij", 35);
        const calls = context.calls;
        expect(wrapTextLines(context, "abcdefghij", 35)).toBe(first);
        expect(context.calls).toBe(calls);
        context.font = "18px cached";
        wrapTextLines(context, "abcdefghij", 35);
        expect(context.calls).toBeGreaterThan(calls);
    });
});
