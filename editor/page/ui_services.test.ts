// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { chooseAction, confirmAction } from "./confirm";
import { startInlineRename } from "./rename";
import { loadPageMarkup } from "./test_support";
import { showToast } from "./toast";

beforeEach(() => {
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
});

function element<T extends HTMLElement = HTMLElement>(id: string): T {
    const found = document.getElementById(id);
    if (!found) {
        throw new Error(`no #${id} in the markup`);
    }
    return found as T;
}

function press(target: EventTarget, key: string): KeyboardEvent {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
}

describe("confirmAction", () => {
    it.each([
        { name: "the OK button", act: () => element("confirmOk").click(), expected: true },
        { name: "the Cancel button", act: () => element("confirmCancel").click(), expected: false },
        { name: "Escape anywhere", act: () => press(document.body, "Escape"), expected: false },
        { name: "Enter on the card", act: () => press(element("confirmForm"), "Enter"), expected: true },
        {
            name: "a press on the backdrop",
            act: () => element("confirmDialog").dispatchEvent(new Event("pointerdown", { bubbles: true })),
            expected: false,
        },
    ])("resolves $expected on $name and hides the dialog", async ({ act, expected }) => {
        const answer = confirmAction({
            title: "删除这个情绪板？",
            message: "不能撤销。",
            confirmText: "删除",
            danger: true,
        });
        expect(element("confirmDialog").hidden).toBe(false);
        expect(document.activeElement?.id).toBe("confirmCancel");
        expect(element("confirmOk").classList.contains("is-danger")).toBe(true);
        expect(element("confirmOk").textContent).toBe("删除");

        act();
        await expect(answer).resolves.toBe(expected);
        expect(element("confirmDialog").hidden).toBe(true);
    });

    it("keeps the dialog open for a press inside the card, and shows the defaults", async () => {
        const answer = confirmAction();
        expect([element("confirmTitle").textContent, element("confirmMessage").textContent]).toEqual([
            "确认操作",
            "",
        ]);
        expect(element("confirmOk").textContent).toBe("确定");
        expect(element("confirmOk").classList.contains("is-danger")).toBe(false);

        element("confirmMessage").dispatchEvent(new Event("pointerdown", { bubbles: true }));
        expect(element("confirmDialog").hidden).toBe(false);
        element("confirmOk").click();
        await expect(answer).resolves.toBe(true);
    });

    it("leaves no listener behind: a later dialog is answered by its own choice only", async () => {
        const first = confirmAction({ title: "第一次" });
        press(document.body, "Escape");
        await expect(first).resolves.toBe(false);

        const second = confirmAction({ title: "第二次" });
        element("confirmOk").click();
        await expect(second).resolves.toBe(true);
        // Keys after the dialog has gone are the page's again.
        expect(press(document.body, "Escape").defaultPrevented).toBe(false);
    });

    it("shows a question asked while another is open after it, with its own texts and answer", async () => {
        const first = confirmAction({ title: "删除这个情绪板？", confirmText: "删除", danger: true });
        const second = confirmAction({ title: "覆盖文件？", message: "旧文件会被替换。" });
        let secondAnswer: boolean | undefined;
        void second.then((answer) => (secondAnswer = answer));

        expect(element("confirmTitle").textContent).toBe("删除这个情绪板？");
        element("confirmOk").click();
        await expect(first).resolves.toBe(true);
        expect(secondAnswer).toBeUndefined();

        expect(element("confirmDialog").hidden).toBe(false);
        expect([
            element("confirmTitle").textContent,
            element("confirmMessage").textContent,
            element("confirmOk").textContent,
            element("confirmOk").classList.contains("is-danger"),
            document.activeElement?.id,
        ]).toEqual(["覆盖文件？", "旧文件会被替换。", "确定", false, "confirmCancel"]);
        press(document.body, "Escape");
        await expect(second).resolves.toBe(false);
        expect(element("confirmDialog").hidden).toBe(true);
    });

    it("falls back to the browser's own box without the markup", async () => {
        document.body.innerHTML = "";
        const asked = vi.fn(() => true);
        vi.stubGlobal("confirm", asked);
        await expect(confirmAction({ title: "删除？" })).resolves.toBe(true);
        expect(asked).toHaveBeenCalledWith("删除？");
    });
});

describe("chooseAction", () => {
    const closing = {
        title: "关闭前保存这张情绪板？",
        confirmText: "保存",
        alternativeText: "不保存",
    };

    it.each([
        { name: "the OK button", act: () => element("confirmOk").click(), expected: "confirm" },
        { name: "the third button", act: () => element("confirmAlt").click(), expected: "alternative" },
        { name: "the Cancel button", act: () => element("confirmCancel").click(), expected: "cancel" },
        { name: "Escape", act: () => press(document.body, "Escape"), expected: "cancel" },
        {
            name: "a press on the backdrop",
            act: () => element("confirmDialog").dispatchEvent(new Event("pointerdown", { bubbles: true })),
            expected: "cancel",
        },
    ])("answers $expected on $name", async ({ act, expected }) => {
        const choice = chooseAction({ ...closing, cancelText: "再想想" });
        expect(
            ["confirmOk", "confirmAlt", "confirmCancel"].map((id) => [
                element(id).textContent,
                element(id).hidden,
            ]),
        ).toEqual([
            ["保存", false],
            ["不保存", false],
            ["再想想", false],
        ]);
        expect(document.activeElement?.id).toBe("confirmCancel");
        act();
        await expect(choice).resolves.toBe(expected);
    });

    it("shares the queue with confirmAction, which never shows the third button", async () => {
        const choice = chooseAction(closing);
        const confirmed = confirmAction({ title: "删除？" });
        element("confirmAlt").click();
        await expect(choice).resolves.toBe("alternative");

        expect(element("confirmTitle").textContent).toBe("删除？");
        expect([element("confirmAlt").hidden, element("confirmCancel").textContent]).toEqual([true, "取消"]);
        element("confirmOk").click();
        await expect(confirmed).resolves.toBe(true);
    });
});

describe("startInlineRename", () => {
    function rename(initial = "旅行") {
        const name = element("projectName");
        const onCommit = vi.fn();
        const onEnd = vi.fn();
        const field = startInlineRename(name, initial, onCommit, onEnd);
        return { name, field, onCommit, onEnd };
    }

    it("replaces the element by a field with the whole text selected, and puts it back on commit", () => {
        const { name, field, onCommit, onEnd } = rename();
        expect(name.isConnected).toBe(false);
        expect(document.activeElement).toBe(field);
        expect([field.className, field.value, field.selectionStart, field.selectionEnd]).toEqual([
            "inline-rename",
            "旅行",
            0,
            2,
        ]);

        field.value = "  东京之旅 ";
        expect(press(field, "Enter").defaultPrevented).toBe(true);
        expect(name.isConnected).toBe(true);
        expect(field.isConnected).toBe(false);
        expect(onCommit).toHaveBeenCalledWith("东京之旅");
        expect(onEnd).toHaveBeenCalledTimes(1);
    });

    it.each([
        {
            name: "only spaces and Enter",
            value: "   ",
            finish: (field: HTMLElement) => press(field, "Enter"),
        },
        { name: "Escape", value: "新名字", finish: (field: HTMLElement) => press(field, "Escape") },
    ])("ends without a commit on $name", ({ value, finish }) => {
        const { field, onCommit, onEnd } = rename();
        field.value = value;
        finish(field);
        expect(onCommit).not.toHaveBeenCalled();
        expect(onEnd).toHaveBeenCalledTimes(1);
    });

    it("commits when the field loses focus, once, and keeps its keys from the page", () => {
        const pageKeys = vi.fn();
        window.addEventListener("keydown", pageKeys);
        const { field, onCommit, onEnd } = rename();
        press(field, "t");
        field.value = "改名";
        field.dispatchEvent(new FocusEvent("blur"));
        press(field, "Enter");
        window.removeEventListener("keydown", pageKeys);

        expect(pageKeys).not.toHaveBeenCalled();
        expect(onCommit).toHaveBeenCalledTimes(1);
        expect(onCommit).toHaveBeenCalledWith("改名");
        expect(onEnd).toHaveBeenCalledTimes(1);
    });
});

describe("showToast", () => {
    it("keeps one toast, replaces its text and hides it when the newest message's time is up", () => {
        vi.useFakeTimers();
        showToast("已删除本地文件");
        vi.advanceTimersByTime(2000);
        showToast("删除失败：磁盘已满", 6000);

        const toasts = document.querySelectorAll(".app-toast");
        expect(toasts).toHaveLength(1);
        expect([toasts[0]?.id, toasts[0]?.textContent]).toEqual(["appToast", "删除失败：磁盘已满"]);
        // The first message's 3000 ms no longer count.
        vi.advanceTimersByTime(5999);
        expect(toasts[0]?.classList.contains("is-visible")).toBe(true);
        vi.advanceTimersByTime(1);
        expect(toasts[0]?.classList.contains("is-visible")).toBe(false);
        expect(toasts[0]?.isConnected).toBe(true);
    });
});

describe("a toast with a button", () => {
    it("runs the action once on a click and goes; the next message has no stale button", () => {
        vi.useFakeTimers();
        const run = vi.fn();
        showToast("已导出 ~/图片/Trip.pdf", 8000, { label: "在文件管理器中显示", run });
        const toast = document.getElementById("appToast")!;
        const button = toast.querySelector<HTMLButtonElement>("button.toast-action")!;
        expect([toast.textContent, button.textContent]).toEqual([
            "已导出 ~/图片/Trip.pdf在文件管理器中显示",
            "在文件管理器中显示",
        ]);
        button.click();
        expect(run).toHaveBeenCalledTimes(1);
        expect(toast.classList.contains("is-visible")).toBe(false);

        showToast("已删除本地文件");
        expect(toast.querySelector("button")).toBeNull();
        expect(toast.classList.contains("is-visible")).toBe(true);
    });
});
