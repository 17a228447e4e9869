// The home view's drawing: the switch between the home view and the canvas view, the workspace line,
// and the cards of the user's boards (the workspace folder's when one is set, else the recently
// opened ones). What a click on a card does is wired by the home view's controls (home.ts).
import { refreshPanels } from "../panels/refresh";
import { closeSidePanel, updateArrangeButton } from "../panels/side_panel";
import { requestRedraw } from "../render/redraw";
import { editor } from "../board/state";
import type { EditorView } from "../board/types";
import { formatBytes } from "../render/file_card";
import { bridge } from "../page/bridge";
import { escapeMarkup } from "../page/markup";
import { platformText } from "../page/platform_words";
import { refreshWindowTitle } from "../page/topbar";
import { forgetRecent, recentList } from "./recent";
import { relativeTime } from "./relative_time";
import { refreshWorkspaceList, workspaceList } from "./workspace_list";

/** One board as the home view shows it. */
export interface BoardCard {
    path: string;
    name: string;
    thumbnail: string | null;
    /** Bytes; workspace boards only. */
    size: number;
    /** Milliseconds since the epoch; 0 when unknown. */
    lastOpenedAt: number;
    isWorkspace: boolean;
}

/** Switches between the home view and the canvas view. */
export function showView(view: EditorView): void {
    editor.view = view;
    const root = document.getElementById("app");
    if (root) {
        root.dataset.view = view;
    }
    refreshWindowTitle();
    if (view === "home") {
        refreshHome();
        return;
    }
    closeSidePanel();
    requestRedraw();
    refreshPanels();
    updateArrangeButton();
}

/** Draws the workspace line and the cards now, and again once the workspace has been listed afresh. */
export function refreshHome(): void {
    renderWorkspaceLine();
    renderCards();
    refreshWorkspaceList()
        .then(() => {
            renderWorkspaceLine();
            renderCards();
        })
        .catch((error: unknown) => console.error("refreshing the home view failed", error));
}

/** The line under "我的情绪板": where new boards go, or what setting a folder would do. */
export function renderWorkspaceLine(): void {
    const line = document.getElementById("homeWorkspacePath");
    const button = document.getElementById("homeChooseWorkspace") as HTMLButtonElement | null;
    if (button) {
        button.disabled = !bridge.available;
        if (bridge.available) {
            button.removeAttribute("title");
        } else {
            button.title = "需要桌面版";
        }
    }
    if (!line) {
        return;
    }
    if (!bridge.available) {
        line.innerHTML =
            "浏览器预览不能写本地文件 · 用桌面版（scripts/run.sh 启动）可以把新建情绪板<b>自动保存到指定文件夹</b>。";
        return;
    }
    const path = escapeMarkup(editor.workspacePath);
    if (editor.workspacePath && editor.workspaceNeedsAuthorization) {
        line.innerHTML = `工作区需要重新授权：<b>${path}</b> · 点"设置文件夹"重新选择`;
    } else if (editor.workspacePath) {
        line.innerHTML = `工作区：<b>${path}</b> · 新建情绪板会自动保存到此处`;
    } else {
        line.innerHTML = platformText(
            "未设置文件夹 · 设置后新建情绪板会<b>自动保存到那里</b>，不再每次 Cmd+S 选位置。",
        );
    }
}

/** The boards to show: the workspace's when a workspace is set, else the recent list; newest first. */
export function homeCards(): BoardCard[] {
    const cards: BoardCard[] = editor.workspacePath
        ? workspaceList().map((entry) => ({
              path: entry.path,
              name: entry.name,
              thumbnail: entry.thumbnail ?? null,
              size: entry.size,
              lastOpenedAt: (Number(entry.modified_at) || 0) * 1000,
              isWorkspace: true,
          }))
        : recentList().map((entry) => ({
              path: entry.path,
              name: entry.name,
              thumbnail: entry.thumbnail ?? null,
              size: 0,
              lastOpenedAt: entry.lastOpenedAt,
              isWorkspace: false,
          }));
    return cards.sort((a, b) => (Number(b.lastOpenedAt) || 0) - (Number(a.lastOpenedAt) || 0));
}

/** Redraws the card grid, or the empty note when there is nothing to show. */
export function renderCards(): void {
    const grid = document.getElementById("homeProjectsGrid");
    const empty = document.getElementById("homeProjectsEmpty");
    if (!grid) {
        return;
    }
    grid.replaceChildren();
    const cards = homeCards();
    if (empty) {
        empty.hidden = cards.length > 0;
    }
    grid.append(...cards.map(cardElement));
}

/** A CSS string holding `text`, for a url() in a style value. */
function cssString(text: string): string {
    return `"${text.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ")}"`;
}

function cardElement(card: BoardCard): HTMLElement {
    const article = document.createElement("article");
    article.className = card.isWorkspace ? "recent-card is-workspace" : "recent-card";
    article.tabIndex = 0;
    article.dataset.path = card.path;
    article.dataset.name = card.name;

    const thumb = document.createElement("div");
    thumb.className = "recent-thumb";
    if (card.thumbnail) {
        thumb.style.backgroundImage = `url(${cssString(card.thumbnail)})`;
    } else {
        thumb.textContent = "无预览";
    }

    const name = document.createElement("div");
    name.className = "recent-card-name";
    name.textContent = card.name || "未命名情绪板";

    const sub = document.createElement("div");
    sub.className = "recent-card-sub";
    sub.textContent = [
        card.isWorkspace ? "工作区" : "",
        card.size ? formatBytes(card.size) : "",
        relativeTime(card.lastOpenedAt),
    ]
        .filter((part) => part !== "")
        .join(" · ");
    sub.title = card.path;

    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "recent-card-remove";
    remove.title = "删除本地文件";
    remove.setAttribute("aria-label", "删除本地文件");
    article.append(thumb, name, sub, remove);
    return article;
}

/** Drops a board from the recent list and redraws the cards (its file could not be opened). */
export function removeRecent(path: string): void {
    forgetRecent(path);
    renderCards();
}
