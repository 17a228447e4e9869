// The recent list: the boards opened, created or saved lately, newest first, kept in the page's
// local storage between runs. The home view shows it while no workspace folder is set.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { boardNameFromPath } from "./paths";

export const RECENT_KEY = "vistaloom.recent";
export const RECENT_LIMIT = 12;
/** The path an unsaved draft was listed under by older versions; such entries are never shown. */
const DRAFT_PATH = "__draft__";

export interface RecentEntry {
    path: string;
    name: string;
    lastOpenedAt: number;
    thumbnail: string | null;
}

/** The editor's recent list, typed. */
export function recentList(state: EditorState = editor): RecentEntry[] {
    return state.recentProjects as RecentEntry[];
}

function isShownEntry(entry: unknown): entry is RecentEntry {
    if (typeof entry !== "object" || entry === null) {
        return false;
    }
    const { path, isDraft } = entry as { path?: unknown; isDraft?: unknown };
    return typeof path === "string" && path !== "" && path !== DRAFT_PATH && isDraft !== true;
}

/** Reads the recent list from local storage into the editor; anything unreadable gives an empty list. */
export function loadRecent(state: EditorState = editor): RecentEntry[] {
    let entries: RecentEntry[] = [];
    try {
        const parsed: unknown = JSON.parse(localStorage.getItem(RECENT_KEY) ?? "[]");
        entries = Array.isArray(parsed) ? parsed.filter(isShownEntry) : [];
    } catch (error) {
        console.error("recent parse failed", error);
    }
    state.recentProjects = entries;
    return entries;
}

/** Writes the first 12 entries to local storage; a refusal (a full storage) is logged and ignored. */
export function storeRecent(state: EditorState = editor): void {
    try {
        localStorage.setItem(RECENT_KEY, JSON.stringify(recentList(state).slice(0, RECENT_LIMIT)));
    } catch (error) {
        console.error("recent persist failed", error);
    }
}

/** Puts a board at the top of the recent list, without duplicates, and stores the list. */
export function addRecent(
    path: string | null | undefined,
    name: string | null | undefined,
    thumbnail: string | null | undefined,
    state: EditorState = editor,
): void {
    if (!path) {
        return;
    }
    const entry: RecentEntry = {
        path,
        name: name || boardNameFromPath(path),
        lastOpenedAt: Date.now(),
        thumbnail: thumbnail ?? null,
    };
    state.recentProjects = [entry, ...recentList(state).filter((item) => item.path !== path)].slice(
        0,
        RECENT_LIMIT,
    );
    storeRecent(state);
}

/** Drops a board from the recent list and stores the list; the caller redraws the cards. */
export function forgetRecent(path: string, state: EditorState = editor): void {
    state.recentProjects = recentList(state).filter((item) => item.path !== path);
    storeRecent(state);
}

/** Gives the entries of a renamed board file their new path and name, and stores the list. */
export function renameRecent(
    oldPath: string,
    newPath: string,
    name: string,
    state: EditorState = editor,
): void {
    const renamed = recentList(state).map((item) =>
        item.path === oldPath ? { ...item, path: newPath, name } : item,
    );
    // An older entry that already had the new path would now be listed twice; keep the first.
    state.recentProjects = renamed.filter(
        (item, index) => renamed.findIndex((other) => other.path === item.path) === index,
    );
    storeRecent(state);
}
