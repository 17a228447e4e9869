import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { relativeTime } from "./relative_time";

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe("relativeTime", () => {
    // Local noon, so the date of a week or more ago does not depend on the machine's time zone.
    const now = new Date(2025, 2, 15, 12, 0, 0).getTime();

    beforeEach(() => {
        vi.useFakeTimers();
        vi.setSystemTime(now);
    });

    afterEach(() => {
        vi.useRealTimers();
    });

    it.each([
        { ago: 0, expected: "刚刚" },
        { ago: 59 * SECOND, expected: "刚刚" },
        { ago: 60 * SECOND, expected: "1 分钟前" },
        { ago: 59 * MINUTE + 59 * SECOND, expected: "59 分钟前" },
        { ago: 60 * MINUTE, expected: "1 小时前" },
        { ago: DAY - SECOND, expected: "23 小时前" },
        { ago: DAY, expected: "1 天前" },
        { ago: 7 * DAY - SECOND, expected: "6 天前" },
        { ago: 7 * DAY, expected: "2025-03-08" },
        { ago: 8 * DAY, expected: "2025-03-07" },
        { ago: 400 * DAY, expected: "2024-02-09" },
        // A clock set back after the time was stored still reads as recent, never as negative.
        { ago: -5 * MINUTE, expected: "刚刚" },
    ])("$ago ms ago → $expected", ({ ago, expected }) => {
        expect(relativeTime(now - ago)).toBe(expected);
    });

    it.each([0, null, undefined])("is empty for a missing time (%s)", (time) => {
        expect(relativeTime(time)).toBe("");
    });
});
