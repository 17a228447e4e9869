// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";

import pageMarkup from "../index.html?raw";
import { applyPlatformWords, isMacPlatform, platformText } from "./platform_words";

describe("platform words", () => {
    it.each([
        ["在访达显示", "在文件管理器中显示"],
        ["无法在访达打开", "无法在文件管理器打开"],
        ["导出 PDF (⌘E)", "导出 PDF (Ctrl+E)"],
        ["点击重命名 · Cmd/Ctrl+S 保存为本地文件", "点击重命名 · Ctrl+S 保存为本地文件"],
        ["不再每次 Cmd+S 选位置。", "不再每次 Ctrl+S 选位置。"],
        ["Mac 外壳已连接 · com.vistaloom.board", "桌面外壳已连接 · com.vistaloom.board"],
        ["亲你还没设置工作区域，请你自己 Ctrl+S 保存", "亲你还没设置工作区域，请你自己 Ctrl+S 保存"],
        ["MacBook 上的照片.png", "MacBook 上的照片.png"],
        [
            "录音便签需要麦克风权限。macOS 如果曾经拒绝过权限，不会再次弹出授权框，需要在系统设置里打开。",
            "录音便签需要麦克风权限。如果曾经拒绝过权限，不会再次弹出授权框，需要在桌面设置里打开。",
        ],
        [
            '无法自动打开系统设置，请手动到"隐私与安全性 > 麦克风"开启 VistaLoom。',
            '无法自动打开桌面设置，请手动到"隐私 > 麦克风"开启 VistaLoom。',
        ],
    ])("%s reads %s off macOS, and stays on macOS", (text, linux) => {
        expect(platformText(text, false)).toBe(linux);
        expect(platformText(text, true)).toBe(text);
    });

    it.each([
        ["MacIntel", true],
        ["iPad", true],
        ["Linux x86_64", false],
        ["Win32", false],
    ])("%s is macOS: %s", (platform, mac) => {
        expect(isMacPlatform(platform)).toBe(mac);
    });

    it("leaves no macOS name in the page's markup off macOS", () => {
        document.body.innerHTML = /<body>([\s\S]*)<\/body>/.exec(pageMarkup)?.[1] ?? "";
        applyPlatformWords(document.body, false);
        const reveal = document.getElementById("revealInFinder");
        expect([reveal?.title, reveal?.getAttribute("aria-label")]).toEqual([
            "在文件管理器中显示",
            "在文件管理器中显示",
        ]);
        expect(document.getElementById("exportPdf")?.title).toBe("导出 PDF (Ctrl+E)");
        const texts = [document.body.innerHTML];
        expect(texts.join("")).not.toMatch(/访达|⌘|Cmd|Mac /);
    });
});
