import { describe, expect, it } from "vitest";

import { isAuthRequired } from "./auth";

describe("isAuthRequired", () => {
    it.each([
        {
            name: "shell refusal text",
            error: "AUTH_REQUIRED: 需要重新选择文件：/tmp/a.vistaloom",
            expected: true,
        },
        { name: "marker in the middle of a text", error: "保存失败：AUTH_REQUIRED", expected: true },
        { name: "Error whose message has it", error: new Error("打开失败: AUTH_REQUIRED"), expected: true },
        { name: "plain object with a message", error: { message: "AUTH_REQUIRED" }, expected: true },
        { name: "other failure text", error: "文件不存在", expected: false },
        { name: "marker in another case", error: "auth_required", expected: false },
        { name: "Error without it", error: new Error("磁盘已满"), expected: false },
        { name: "null", error: null, expected: false },
        { name: "undefined", error: undefined, expected: false },
    ])("$name → $expected", ({ error, expected }) => {
        expect(isAuthRequired(error)).toBe(expected);
    });
});
