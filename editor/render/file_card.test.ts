import { describe, expect, it } from "vitest";

import type { AssetRecord } from "../board/types";
import {
    fileCardExtension,
    fileTypeColor,
    fitWithEllipsis,
    formatBytes,
    leadingCharacters,
} from "./file_card";

describe("byte sizes", () => {
    it.each([
        { count: 500, text: "500 B" },
        { count: 1536, text: "1.5 KB" },
        { count: 10240, text: "10 KB" },
        { count: 1024, text: "1.0 KB" },
        { count: 5 * 1024 ** 2 + 300 * 1024, text: "5.3 MB" },
        { count: 3 * 1024 ** 4, text: "3072 GB" },
        { count: 0, text: "" },
        { count: -3, text: "" },
        { count: Number.NaN, text: "" },
        { count: undefined, text: "" },
    ])("$count → '$text'", ({ count, text }) => {
        expect(formatBytes(count)).toBe(text);
    });
});

describe("file card badges", () => {
    const asset = (name: string | undefined): AssetRecord => ({
        id: "asset_1",
        ...(name === undefined ? {} : { name }),
    });

    it.each([
        { name: "design.sketch", extension: "SKETCH", badge: "SKET", colour: "#FBBF24" },
        { name: "Report.final.PDF", extension: "PDF", badge: "PDF", colour: "#DC2626" },
        { name: "clip.mov", extension: "MOV", badge: "MOV", colour: "#16A34A" },
        { name: "readme", extension: "README", badge: "READ", colour: "#475569" },
        { name: "archive.", extension: "FILE", badge: "FILE", colour: "#475569" },
        { name: undefined, extension: "文件", badge: "文件", colour: "#475569" },
    ])("$name shows $badge", ({ name, extension, badge, colour }) => {
        const upper = fileCardExtension(asset(name));
        expect(upper).toBe(extension);
        expect(leadingCharacters(upper, 4)).toBe(badge);
        expect(fileTypeColor(upper)).toBe(colour);
    });

    it("reads a missing asset as FILE on screen and as its display name 文件 off screen, and an inherited property name as an unknown type", () => {
        expect(fileCardExtension(undefined)).toBe("FILE");
        expect(fileCardExtension(undefined, "name")).toBe("文件");
        expect(fileTypeColor("CONSTRUCTOR")).toBe("#475569");
        expect(fileTypeColor("constructor")).toBe("#475569");
    });
});

describe("cutting names", () => {
    const tenEach = {
        measureText: (text: string) => ({ width: Array.from(text).length * 10 }) as TextMetrics,
    };

    it.each([
        { text: "short", max: 50, result: "short" },
        { text: "a-long-name", max: 50, result: "a-lo…" },
        { text: "abc", max: 5, result: "a…" },
    ])("$text within $max → $result", ({ text, max, result }) => {
        expect(fitWithEllipsis(tenEach, text, max, "…")).toBe(result);
    });
});
