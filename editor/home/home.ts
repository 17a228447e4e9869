// The home view's controls: new boards from the templates, and opening and deleting the boards of its
// cards. Its drawing is home_view.ts.
import { createArtboard } from "../board/factory";
import { resetBoard } from "../board/snapshot";
import { editor } from "../board/state";
import { forgetEmptiedBoard } from "../lifecycle/board_view";
import { bridge } from "../page/bridge";
import { confirmAction } from "../page/confirm";
import { type BoardCard, renderCards, renderWorkspaceLine, showView } from "./home_view";
import { fitRect } from "../input/view";
import { refreshPanels } from "../panels/refresh";
import {
    ensureWorkspaceProjectFile,
    markChanged,
    prepareToReplaceBoard,
    releaseBoardFile,
} from "../lifecycle/saving";
import { openRecentProject } from "../lifecycle/opening";
import { boardNameFromPath, errorText } from "../lifecycle/paths";
import { forgetRecent, storeRecent } from "./recent";
import { showToast } from "../page/toast";
import { refreshWorkspaceList, workspaceList } from "./workspace_list";

/** Where an artboard made by a template stands on the board. */
const TEMPLATE_ARTBOARD_AT = { x: 480, y: 200 };

/** Deletes a board's file after the user confirms; the open board keeps going without a file. */
export async function deleteBoard(
    card: Pick<BoardCard, "path" | "name"> & { isDraft?: boolean },
): Promise<void> {
    if (!card.path || card.isDraft) {
        return;
    }
    const confirmed = await confirmAction({
        title: "删除这个情绪板？",
        message: `会删除本地文件「${card.name || boardNameFromPath(card.path)}.vistaloom」。这个操作不能撤销。`,
        confirmText: "删除",
        danger: true,
    });
    if (!confirmed) {
        return;
    }
    if (!bridge.available) {
        showToast("桌面版才能删除本地文件");
        return;
    }
    // The open board's saves must not write the file again once it is gone.
    const giveBack = await releaseBoardFile(card.path);
    try {
        await bridge.invoke("delete_project_file", { path: card.path });
    } catch (error) {
        console.error("delete_project_file", error);
        giveBack();
        showToast(`删除失败：${errorText(error)}`, 6000);
        return;
    }
    forgetRecent(card.path);
    editor.workspaceProjects = workspaceList().filter((entry) => entry.path !== card.path);
    refreshPanels();
    storeRecent();
    await refreshWorkspaceList();
    renderWorkspaceLine();
    renderCards();
    showToast("已删除本地文件");
}

/**
 * Starts a new board from a template: "blank", or an artboard preset key that adds one artboard
 * of that ratio. With a workspace the board's file is created at once.
 */
export async function newBoardFromTemplate(template: string): Promise<void> {
    if (!(await prepareToReplaceBoard())) {
        return;
    }
    resetBoard();
    forgetEmptiedBoard();
    let artboard = null;
    if (template !== "blank") {
        editor.artboardPreset = template;
        artboard = createArtboard(TEMPLATE_ARTBOARD_AT, 0, template);
        editor.artboards.push(artboard);
    }
    showView("canvas");
    if (artboard) {
        const box = artboard;
        requestAnimationFrame(() => fitRect(box));
    }
    await ensureWorkspaceProjectFile();
    markChanged();
}

/**
 * Connects the card grid: a click (or Enter or Space) on a card opens its board where it is; its
 * remove button deletes the board's file after asking.
 */
export function installHomeCards(): void {
    const grid = document.getElementById("homeProjectsGrid");
    if (!grid) {
        return;
    }
    const cardOf = (event: Event): HTMLElement | null =>
        (event.target as Element | null)?.closest<HTMLElement>(".recent-card") ?? null;
    grid.addEventListener("click", (event) => {
        const card = cardOf(event);
        const path = card?.dataset.path;
        if (!card || !path) {
            return;
        }
        const remove = (event.target as Element).closest<HTMLButtonElement>(".recent-card-remove");
        if (!remove) {
            void openRecentProject(path);
            return;
        }
        remove.disabled = true;
        deleteBoard({ path, name: card.dataset.name ?? "" })
            .catch((error: unknown) => console.error("deleting a board failed", error))
            .finally(() => {
                remove.disabled = false;
            });
    });
    grid.addEventListener("keydown", (event) => {
        const card = cardOf(event);
        if (card && event.target === card && (event.key === "Enter" || event.key === " ")) {
            event.preventDefault();
            void openRecentProject(card.dataset.path ?? "");
        }
    });
}
