// The recent list: the boards opened, created or saved lately, newest first, kept in the page's
// local storage between runs. The home view shows it while no workspace folder is set.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { boardNameFromPath } from "../lifecycle/paths";
import { RECENT_KEY } from "../page/settings";

export { RECENT_KEY };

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

/**
 * An entry as the home view can show it, or null for one that names no board file. A stored list
 * may come from an older version or be edited by hand; a wrong name, time or thumbnail is repaired
 * rather than allowed to break the home view.
 */
function readEntry(entry: unknown): RecentEntry | null {
    if (typeof entry !== "object" || entry === null) {
        return null;
    }
    const { path, name, lastOpenedAt, thumbnail, isDraft } = entry as Record<string, unknown>;
    if (typeof path !== "string" || path === "" || path === DRAFT_PATH || isDraft === true) {
        return null;
    }
    return {
        path,
        name: typeof name === "string" ? name : boardNameFromPath(path),
        lastOpenedAt: typeof lastOpenedAt === "number" && Number.isFinite(lastOpenedAt) ? lastOpenedAt : 0,
        thumbnail: typeof thumbnail === "string" && thumbnail !== "" ? thumbnail : null,
    };
}

/** Reads the recent list from local storage into the editor; anything unreadable gives an empty list. */
export function loadRecent(state: EditorState = editor): RecentEntry[] {
    let entries: RecentEntry[] = [];
    try {
        const parsed: unknown = JSON.parse(localStorage.getItem(RECENT_KEY) ?? "[]");
        entries = Array.isArray(parsed)
            ? parsed.map(readEntry).filter((entry): entry is RecentEntry => entry !== null)
            : [];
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

/**
 * Gives the entry of `path` a newer thumbnail (after a save, once its pictures have decoded),
 * keeping its place in the list, and stores the list. Nothing for a board that is not listed, or
 * without a picture: a thumbnail that could not be drawn does not replace the last good one.
 */
export function refreshRecentThumbnail(
    path: string | null | undefined,
    thumbnail: string | null | undefined,
    state: EditorState = editor,
): void {
    if (!path || typeof thumbnail !== "string" || thumbnail === "") {
        return;
    }
    const list = recentList(state);
    if (!list.some((item) => item.path === path)) {
        return;
    }
    state.recentProjects = list.map((item) => (item.path === path ? { ...item, thumbnail } : item));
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
