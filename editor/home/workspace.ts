// The workspace folder: where new boards are created and kept, listed on the home view.
import { editor } from "../board/state";
import { bridge } from "../page/bridge";
import { refreshPanels } from "../panels/refresh";
import { alertUser } from "../page/confirm";
import { WORKSPACE_PATH_KEY, writeSetting } from "../page/settings";
import { renderCards, renderWorkspaceLine } from "./home_view";
import { autoSave } from "../lifecycle/saving";
import { dialogStartFolders, errorText } from "../lifecycle/paths";
import { refreshWorkspaceList } from "./workspace_list";

function rememberWorkspace(path: string): void {
    writeSetting(WORKSPACE_PATH_KEY, path || null);
}

/** Makes `path` the workspace folder ("" for none) and remembers it for the next start. */
export function setWorkspace(path: string | null | undefined): void {
    editor.workspacePath = path ?? "";
    editor.workspaceNeedsAuthorization = false;
    rememberWorkspace(editor.workspacePath);
    refreshPanels();
    renderWorkspaceLine();
    renderCards();
}

interface DirectoryPickerScope {
    showDirectoryPicker?: (options: { mode: "read" | "readwrite" }) => Promise<{ name?: string }>;
}

/**
 * The home view's "设置文件夹" button: the shell's folder dialog, else the page's folder picker.
 * `proposed`: a folder the dialog offers for choosing (the one an opened board names).
 */
export async function chooseWorkspace(proposed?: string): Promise<void> {
    if (bridge.available) {
        let answer: unknown;
        try {
            answer = await bridge.invoke("select_workspace_folder", {
                startFolders: dialogStartFolders(),
                ...(proposed ? { path: proposed } : {}),
            });
        } catch (error) {
            console.error("select_workspace_folder", error);
            alertUser(`无法设置工作空间：${errorText(error)}`);
            return;
        }
        if (typeof answer === "string" && answer !== "") {
            setWorkspace(answer);
            // A board that waited for a place to be saved gets its file in the new workspace now,
            // before a template or a card can replace it.
            if (editor.dirty && !editor.projectFilePath) {
                await autoSave().catch((error: unknown) => console.error("autoSave", error));
            }
            await refreshWorkspaceList();
            renderWorkspaceLine();
            renderCards();
            return;
        }
    }
    const picker = (globalThis as DirectoryPickerScope).showDirectoryPicker;
    if (typeof picker !== "function") {
        return;
    }
    try {
        const folder = await picker.call(globalThis, { mode: "readwrite" });
        setWorkspace(folder.name || "浏览器工作空间");
        await refreshWorkspaceList();
    } catch (error) {
        if ((error as { name?: unknown } | null)?.name !== "AbortError") {
            console.error("choosing a browser folder failed", error);
        }
    }
}
