import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import {
    boardNameFromPath,
    dialogStartFolders,
    failureText,
    isBoardFilePath,
    isInsideWorkspace,
} from "./paths";
import { folderOf, shortenFolder, windowTitle } from "../page/topbar";

describe("board file paths", () => {
    it.each([
        { path: "/w/Trip.vistaloom", board: true, name: "Trip" },
        { path: "/w/Trip.VISTALOOM", board: true, name: "Trip.VISTALOOM" },
        { path: "C:\\板\\灵感.vistaloom", board: true, name: "灵感" },
        { path: "/w/notes.vistaloom.txt", board: false, name: "notes.vistaloom.txt" },
        { path: "", board: false, name: "" },
    ])("$path", ({ path, board, name }) => {
        expect(isBoardFilePath(path)).toBe(board);
        expect(boardNameFromPath(path)).toBe(name);
    });

    it.each([
        { path: "/w/a.vistaloom", workspace: "/w", inside: true },
        { path: "/w/sub/a.vistaloom", workspace: "/w/", inside: true },
        { path: "/w/", workspace: "/w", inside: true },
        { path: "/work/a.vistaloom", workspace: "/w", inside: false },
        { path: "/w/a.vistaloom", workspace: "", inside: false },
    ])("$path is inside workspace '$workspace': $inside", ({ path, workspace, inside }) => {
        expect(isInsideWorkspace(path, workspace)).toBe(inside);
    });

    it("cuts a failure to 80 characters without splitting one", () => {
        const text = `${"😀".repeat(79)}ab`;
        expect(failureText(text)).toBe(`${"😀".repeat(79)}a`);
        expect(failureText(new Error("磁盘已满"))).toBe("磁盘已满");
    });
});

describe("the board's folder in the top bar", () => {
    it.each([
        { path: "/home/mei/板/a.vistaloom", folder: "/home/mei/板" },
        { path: "a.vistaloom", folder: "" },
        { path: "/a.vistaloom", folder: "" },
        { path: "D:\\boards\\a.vistaloom", folder: "D:\\boards" },
    ])("folder of $path", ({ path, folder }) => {
        expect(folderOf(path)).toBe(folder);
    });

    it.each([
        { folder: "/home/mei/Boards", home: "/home/mei", shown: "~/Boards" },
        { folder: "/home/mei", home: "/home/mei/", shown: "~" },
        { folder: "/home/meiling/Boards", home: "/home/mei", shown: "/home/meiling/Boards" },
        {
            folder: "/home/mei/Documents/VistaLoom/客户/2025 春季",
            home: "/home/mei",
            shown: "~/Documents/VistaLoom/客户/2025 春季",
        },
        {
            folder: "/home/mei/Documents/VistaLoom/Clients/2025 Spring Campaign",
            home: "/home/mei",
            shown: "~/Clients/2025 Spring Campaign",
        },
        {
            folder: "/Volumes/Shared Drive/Design Team/Moodboards",
            home: null,
            shown: ".../Design Team/Moodboards",
        },
        {
            folder: "/a-very-long-folder-name-for-boards/and-one-more-part",
            home: null,
            shown: "...me-for-boards/and-one-more-part",
        },
    ])("$folder reads $shown", ({ folder, home, shown }) => {
        expect(shortenFolder(folder, home)).toBe(shown);
    });
});

describe("where the shell's dialogs start", () => {
    it.each([
        { file: "/w/trips/a.vistaloom", workspace: "/w", folders: ["/w/trips", "/w"] },
        { file: null, workspace: "/w", folders: ["/w"] },
        { file: "/home/a.vistaloom", workspace: "", folders: ["/home"] },
        { file: null, workspace: "", folders: [] },
    ])("board $file, workspace '$workspace'", ({ file, workspace, folders }) => {
        const state = createEditorState(workspace);
        state.projectFilePath = file;
        expect(dialogStartFolders(state)).toEqual(folders);
    });
});

describe("the window's title", () => {
    it.each([
        { view: "home", name: "Trip", dirty: true, title: "VistaLoom" },
        { view: "canvas", name: "Trip", dirty: false, title: "Trip — VistaLoom" },
        { view: "canvas", name: "冬季 · 东京", dirty: true, title: "*冬季 · 东京 — VistaLoom" },
        { view: "canvas", name: "", dirty: false, title: "未命名情绪板 — VistaLoom" },
    ] as const)("$view, '$name', dirty $dirty", ({ view, name, dirty, title }) => {
        const state = createEditorState();
        Object.assign(state, { view, projectName: name, dirty });
        expect(windowTitle(state)).toBe(title);
    });
});
