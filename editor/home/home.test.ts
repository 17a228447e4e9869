// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type * as ViewModule from "../input/view";
import {
    installFakeShell,
    loadPageMarkup,
    recordAlerts,
    useMemoryStore,
    removeFakeShell,
} from "../page/test_support";

const statuses = vi.hoisted(() => [] as Array<[string, string]>);

vi.mock("../page/status", () => ({
    setStatus: (text: string, tooltip: string = text) => {
        statuses.push([text, tooltip]);
    },
    setStatusTooltip: () => {},
}));

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 15, 12, 0, 0).getTime();

/** The home view with fresh module state, on the page's own markup. */
async function loadHome() {
    vi.resetModules();
    const fitted: unknown[] = [];
    vi.doMock("../input/view", async (original) => ({
        ...(await original<typeof ViewModule>()),
        fitRect: (box: unknown) => fitted.push(box),
    }));
    const home = await import("./home");
    const view = await import("./home_view");
    const recent = await import("./recent");
    const { editor } = await import("../board/state");
    await useMemoryStore();
    home.installHomeCards();
    return { ...home, ...view, ...recent, editor, fitted };
}

function text(selector: string): string[] {
    return [...document.querySelectorAll(selector)].map((node) => node.textContent ?? "");
}

function storeRecentEntries(entries: unknown): void {
    localStorage.setItem("vistaloom.recent", JSON.stringify(entries));
}

beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
    statuses.length = 0;
    localStorage.clear();
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
});

describe("the cards", () => {
    it("of a workspace: newest first, with the workspace mark, size and time; the path as tooltip", async () => {
        installFakeShell();
        const home = await loadHome();
        home.editor.workspacePath = "/w";
        home.editor.workspaceProjects = [
            {
                path: "/w/旧.vistaloom",
                name: "旧",
                thumbnail: null,
                size: 0,
                modified_at: (NOW - 8 * 86_400_000) / 1000,
            },
            {
                path: "/w/新.vistaloom",
                name: "",
                thumbnail: "data:image/jpeg;base64,AAAA",
                size: 1_572_864,
                modified_at: (NOW - 3 * MINUTE) / 1000,
            },
        ];
        home.renderCards();

        expect(text(".recent-card-name")).toEqual(["未命名情绪板", "旧"]);
        expect(text(".recent-card-sub")).toEqual(["工作区 · 1.5 MB · 3 分钟前", "工作区 · 2025-03-07"]);
        const cards = [...document.querySelectorAll<HTMLElement>(".recent-card")];
        expect(cards.map((card) => [card.className, card.tabIndex])).toEqual([
            ["recent-card is-workspace", 0],
            ["recent-card is-workspace", 0],
        ]);
        expect(cards[0]?.querySelector(".recent-card-sub")?.getAttribute("title")).toBe("/w/新.vistaloom");
        expect(cards[0]?.querySelector<HTMLElement>(".recent-thumb")?.style.backgroundImage).toContain(
            "data:image/jpeg;base64,AAAA",
        );
        expect(text(".recent-thumb")).toEqual(["", "无预览"]);
        expect(document.getElementById("homeProjectsEmpty")?.hidden).toBe(true);
    });

    it("of the recent list without a workspace: drafts left out, only the time on the sub-line", async () => {
        installFakeShell();
        storeRecentEntries([
            { path: "/a/旅行.vistaloom", name: "旅行", lastOpenedAt: NOW - 30_000, thumbnail: null },
            { path: "__draft__", name: "草稿", lastOpenedAt: NOW },
            { path: "/a/x.vistaloom", name: "标了草稿", isDraft: true, lastOpenedAt: NOW },
            { name: "没有路径", lastOpenedAt: NOW },
        ]);
        const home = await loadHome();
        home.loadRecent();
        home.renderCards();
        expect(text(".recent-card-name")).toEqual(["旅行"]);
        expect(text(".recent-card-sub")).toEqual(["刚刚"]);
        expect(document.querySelector(".recent-card")?.classList.contains("is-workspace")).toBe(false);
    });

    it("show the empty note for an empty workspace, even with boards in the recent list", async () => {
        installFakeShell();
        storeRecentEntries([{ path: "/a/旅行.vistaloom", name: "旅行", lastOpenedAt: NOW, thumbnail: null }]);
        const home = await loadHome();
        home.loadRecent();
        home.editor.workspacePath = "/w";
        home.editor.workspaceProjects = [];
        home.renderCards();
        expect(document.querySelectorAll(".recent-card")).toHaveLength(0);
        expect(document.getElementById("homeProjectsEmpty")?.hidden).toBe(false);
    });
});

describe("the workspace line", () => {
    it.each([
        {
            name: "a workspace that needs authorising again",
            workspace: '/home/mei/<b>"板"</b>',
            needsAuthorization: true,
            markup: '工作区需要重新授权：<b>/home/mei/&lt;b&gt;"板"&lt;/b&gt;</b> · 点"设置文件夹"重新选择',
        },
        {
            name: "a workspace",
            workspace: "/home/mei/板",
            needsAuthorization: false,
            markup: "工作区：<b>/home/mei/板</b> · 新建情绪板会自动保存到此处",
        },
        {
            name: "no workspace",
            workspace: "",
            needsAuthorization: true,
            markup: "未设置文件夹 · 设置后新建情绪板会<b>自动保存到那里</b>，不再每次 Ctrl+S 选位置。",
        },
    ])("with $name", async ({ workspace, needsAuthorization, markup }) => {
        installFakeShell();
        const home = await loadHome();
        home.editor.workspacePath = workspace;
        home.editor.workspaceNeedsAuthorization = needsAuthorization;
        home.renderWorkspaceLine();
        expect(document.getElementById("homeWorkspacePath")?.innerHTML).toBe(markup);
        const button = document.getElementById("homeChooseWorkspace") as HTMLButtonElement;
        expect([button.disabled, button.hasAttribute("title")]).toEqual([false, false]);
    });
});

describe("the recent list", () => {
    it("keeps twelve boards, newest first, without duplicates", async () => {
        const home = await loadHome();
        for (let board = 1; board <= 13; board += 1) {
            vi.setSystemTime(NOW + board * 1000);
            home.addRecent(`/b/${board}.vistaloom`, "", null);
        }
        home.addRecent("/b/5.vistaloom", "五", "data:image/jpeg;base64,AA");

        const stored = JSON.parse(localStorage.getItem("vistaloom.recent") ?? "") as Array<
            Record<string, unknown>
        >;
        expect(stored.map((entry) => entry.path)).toEqual(
            [5, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2].map((board) => `/b/${board}.vistaloom`),
        );
        expect(stored[1]).toEqual({
            path: "/b/13.vistaloom",
            name: "13",
            lastOpenedAt: NOW + 13_000,
            thumbnail: null,
        });
        expect(stored[0]?.name).toBe("五");
    });

    const good = { path: "/a/好.vistaloom", name: "好", lastOpenedAt: NOW - 30_000, thumbnail: null };
    it.each([
        { name: "a thumbnail that is a number", bad: { thumbnail: 42 }, repaired: { thumbnail: null } },
        { name: "a thumbnail that is an object", bad: { thumbnail: {} }, repaired: { thumbnail: null } },
        { name: "a name that is a number", bad: { name: 7 }, repaired: { name: "旅行" } },
        { name: "a missing name", bad: { name: null }, repaired: { name: "旅行" } },
        { name: "a time that is text", bad: { lastOpenedAt: "昨天" }, repaired: { lastOpenedAt: 0 } },
        { name: "a time that is an object", bad: { lastOpenedAt: {} }, repaired: { lastOpenedAt: 0 } },
    ])("repairs an entry with $name and still draws every card", async ({ bad, repaired }) => {
        const stored = { path: "/a/旅行.vistaloom", name: "旅行", lastOpenedAt: NOW, thumbnail: "data:,x" };
        storeRecentEntries([{ ...stored, ...bad }, good]);
        const home = await loadHome();
        expect(home.loadRecent()).toEqual([{ ...stored, ...repaired }, good]);
        home.renderCards();
        // A repaired time of 0 sorts last.
        expect(text(".recent-card-name").sort()).toEqual(["好", "旅行"]);
    });

    it.each([
        { name: "a path that is a number", bad: { path: 42, name: "x" } },
        { name: "a bare string", bad: "/a/x.vistaloom" },
        { name: "null", bad: null },
        { name: "an array", bad: ["/a/x.vistaloom"] },
    ])("skips an entry that is $name", async ({ bad }) => {
        storeRecentEntries([bad, good]);
        const home = await loadHome();
        expect(home.loadRecent()).toEqual([good]);
    });

    it("gives a listed board a newer thumbnail in its place, and lists no other board", async () => {
        const home = await loadHome();
        for (const board of ["a", "b", "c"]) {
            home.addRecent(`/b/${board}.vistaloom`, board, `data:,${board}`);
        }
        const before = home.recentList().map((entry) => ({ ...entry }));

        home.refreshRecentThumbnail("/b/b.vistaloom", "data:,b-saved");
        home.refreshRecentThumbnail("/b/c.vistaloom", null);
        home.refreshRecentThumbnail("/b/unlisted.vistaloom", "data:,x");

        const expected = before.map((entry) =>
            entry.path === "/b/b.vistaloom" ? { ...entry, thumbnail: "data:,b-saved" } : entry,
        );
        expect(home.recentList()).toEqual(expected);
        expect(JSON.parse(localStorage.getItem("vistaloom.recent") ?? "")).toEqual(expected);
    });

    it("reads a broken stored list as empty and replaces it at the next store", async () => {
        localStorage.setItem("vistaloom.recent", "{not json");
        const logged = vi.spyOn(console, "error").mockImplementation(() => {});
        const home = await loadHome();
        expect(home.loadRecent()).toEqual([]);
        expect(logged).toHaveBeenCalledWith("recent parse failed", expect.anything());
        home.addRecent("/b/a.vistaloom", "a", null);
        expect(JSON.parse(localStorage.getItem("vistaloom.recent") ?? "")).toHaveLength(1);
    });
});

describe("deleting a board", () => {
    async function confirmNext(answer: "confirmOk" | "confirmCancel"): Promise<void> {
        await vi.waitFor(() => expect(document.getElementById("confirmDialog")?.hidden).toBe(false));
        document.getElementById(answer)?.click();
    }

    it("asks first, then deletes the file; the open board keeps going without it", async () => {
        const listing = [
            { path: "/w/旅行.vistaloom", name: "旅行", thumbnail: null, size: 10, modified_at: 1 },
        ];
        const shell = installFakeShell({
            delete_project_file: () => {
                listing.length = 0;
                return null;
            },
            list_workspace_projects: () => listing,
        });
        const home = await loadHome();
        home.editor.workspacePath = "/w";
        home.editor.projectFilePath = "/w/旅行.vistaloom";
        home.addRecent("/w/旅行.vistaloom", "旅行", null);

        const cancelled = home.deleteBoard({ path: "/w/旅行.vistaloom", name: "" });
        await confirmNext("confirmCancel");
        await cancelled;
        expect(shell.calls).toEqual([]);

        const deleting = home.deleteBoard({ path: "/w/旅行.vistaloom", name: "" });
        expect(document.getElementById("confirmMessage")?.textContent).toBe(
            "会删除本地文件「旅行.vistaloom」。这个操作不能撤销。",
        );
        await confirmNext("confirmOk");
        await deleting;
        expect(shell.commands()).toEqual(["delete_project_file", "list_workspace_projects"]);
        expect(home.editor.projectFilePath).toBeNull();
        expect(home.recentList()).toEqual([]);
        expect(document.getElementById("appToast")?.textContent).toBe("已删除本地文件");
        expect(document.getElementById("homeProjectsEmpty")?.hidden).toBe(false);
    });

    it.each([
        { name: "without the shell", shell: false, toast: "桌面版才能删除本地文件" },
        { name: "when the shell fails", shell: true, toast: "删除失败：文件正被占用" },
    ])("only shows a toast $name", async ({ shell: withShell, toast }) => {
        if (withShell) {
            installFakeShell({
                delete_project_file: () => {
                    throw "文件正被占用";
                },
            });
        }
        vi.spyOn(console, "error").mockImplementation(() => {});
        const home = await loadHome();
        home.addRecent("/w/旅行.vistaloom", "旅行", null);
        const deleting = home.deleteBoard({ path: "/w/旅行.vistaloom", name: "旅行" });
        await confirmNext("confirmOk");
        await deleting;
        expect(document.getElementById("appToast")?.textContent).toBe(toast);
        expect(home.recentList()).toHaveLength(1);
    });
});

describe("a new board from a template", () => {
    it.each([
        { template: "9:16", size: [675, 1200] },
        { template: "4:3", size: [1000, 750] },
        { template: "wide", size: [1200, 675] },
    ])(
        "$template adds one artboard, shows the canvas and fits the view to it",
        async ({ template, size }) => {
            const home = await loadHome();
            home.editor.nodes.push({
                id: "old",
                type: "text",
                x: 0,
                y: 0,
                width: 1,
                height: 1,
                parentArtboardId: null,
            });
            await home.newBoardFromTemplate(template);

            expect(home.editor.nodes).toEqual([]);
            expect(home.editor.artboards).toMatchObject([
                {
                    type: "artboard",
                    name: "Moodboard 01",
                    order: 0,
                    x: 480,
                    y: 200,
                    width: size[0],
                    height: size[1],
                    background: "#fffdf8",
                    backgroundPreset: "blank",
                    preset: template,
                    locked: false,
                },
            ]);
            expect(home.editor.artboardPreset).toBe(template);
            expect([home.editor.view, document.getElementById("app")?.dataset.view]).toEqual([
                "canvas",
                "canvas",
            ]);
            expect(statuses.at(-1)).toEqual(["保存中", "正在保存更改"]);
            await vi.waitFor(() => expect(home.fitted).toEqual([home.editor.artboards[0]]));
        },
    );

    it("blank makes a board without artboards and keeps the artboard preset", async () => {
        const home = await loadHome();
        home.editor.artboardPreset = "3:4";
        await home.newBoardFromTemplate("blank");
        expect(home.editor.artboards).toEqual([]);
        expect(home.editor.artboardPreset).toBe("3:4");
    });

    it("with a workspace creates the board's file before the change report", async () => {
        const shell = installFakeShell({
            create_workspace_project: () => ({
                path: "/w/未命名情绪板.vistaloom",
                name: "未命名情绪板",
                snapshot: null,
            }),
            list_workspace_projects: () => [],
        });
        const home = await loadHome();
        home.editor.workspacePath = "/w";
        await home.newBoardFromTemplate("16:9");
        expect(shell.commands().slice(0, 2)).toEqual(["create_workspace_project", "list_workspace_projects"]);
        expect(statuses.slice(-3)).toEqual([
            ["创建中", "正在工作区创建文件..."],
            ["已保存", "已在工作区创建"],
            ["保存中", "正在保存更改"],
        ]);
        expect(home.editor.projectFilePath).toBe("/w/未命名情绪板.vistaloom");
    });
});

describe("the workspace folder", () => {
    it.each([
        {
            name: "a chosen folder becomes the workspace and is listed",
            answer: () => "/home/mei/板",
            workspace: "/home/mei/板",
            alerts: [],
        },
        { name: "a cancelled dialog changes nothing", answer: () => null, workspace: "/old", alerts: [] },
        {
            name: "a failure is alerted",
            answer: () => {
                throw "文件夹授权状态不可用";
            },
            workspace: "/old",
            alerts: ["无法设置工作空间：文件夹授权状态不可用"],
        },
    ])("$name", async ({ answer, workspace, alerts }) => {
        const shell = installFakeShell({
            select_workspace_folder: answer,
            list_workspace_projects: () => [],
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const home = await loadHome();
        const { chooseWorkspace } = await import("./workspace");
        const alerted = recordAlerts();
        home.editor.workspacePath = "/old";
        home.editor.workspaceNeedsAuthorization = true;

        await chooseWorkspace();
        expect(home.editor.workspacePath).toBe(workspace);
        expect(alerted).toEqual(alerts);
        const chosen = workspace !== "/old";
        expect(shell.commands()).toEqual(
            chosen ? ["select_workspace_folder", "list_workspace_projects"] : ["select_workspace_folder"],
        );
        expect(localStorage.getItem("vistaloom.workspacePath")).toBe(chosen ? workspace : null);
        expect(home.editor.workspaceNeedsAuthorization).toBe(!chosen);
    });

    it("a listing the shell refuses marks the folder for choosing again", async () => {
        installFakeShell({
            list_workspace_projects: () => {
                throw 'AUTH_REQUIRED: 需要先通过"设置工作空间"重新授权这个文件夹';
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const home = await loadHome();
        home.editor.workspacePath = "/w";
        home.editor.workspaceProjects = [
            { path: "/w/a.vistaloom", name: "a", thumbnail: null, size: 1, modified_at: 1 },
        ];
        home.refreshHome();
        await vi.waitFor(() =>
            expect(document.getElementById("homeWorkspacePath")?.textContent).toBe(
                '工作区需要重新授权：/w · 点"设置文件夹"重新选择',
            ),
        );
        expect(document.querySelectorAll(".recent-card")).toHaveLength(0);
    });
});
