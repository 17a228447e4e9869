import { describe, expect, it } from "vitest";

import { escapeMarkup } from "./markup";

describe("escapeMarkup", () => {
    it.each([
        { text: "/home/mei/情绪板/灵感.vistaloom", expected: "/home/mei/情绪板/灵感.vistaloom" },
        // A wrong order would escape the "&" of "&lt;" a second time.
        { text: "<", expected: "&lt;" },
        { text: 'a & b <c> "d"', expected: "a &amp; b &lt;c&gt; &quot;d&quot;" },
        { text: "&lt;already&gt;", expected: "&amp;lt;already&amp;gt;" },
        { text: "it's", expected: "it's" },
        { text: "", expected: "" },
    ])("$text → $expected", ({ text, expected }) => {
        expect(escapeMarkup(text)).toBe(expected);
    });
});
