// The boards of the workspace folder as the shell lists them, shown on the home view.
import { editor } from "../board/state";
import { bridge } from "../page/bridge";

/** One board of the workspace listing (`WorkspaceProjectEntry`). */
export interface WorkspaceEntry {
    path: string;
    name: string;
    thumbnail: string | null;
    size: number;
    /** Seconds since the epoch. */
    modified_at: number;
}

export function workspaceList(): WorkspaceEntry[] {
    return editor.workspaceProjects as WorkspaceEntry[];
}

/**
 * Asks the shell for the boards of the workspace folder. A refusal (or any failure) leaves the list
 * empty and marks the folder as needing to be chosen again.
 */
export async function refreshWorkspaceList(): Promise<void> {
    if (!bridge.available || !editor.workspacePath) {
        editor.workspaceProjects = [];
        editor.workspaceNeedsAuthorization = false;
        return;
    }
    try {
        const answer = await bridge.invoke("list_workspace_projects", { path: editor.workspacePath });
        editor.workspaceProjects = Array.isArray(answer) ? (answer as WorkspaceEntry[]) : [];
        editor.workspaceNeedsAuthorization = false;
    } catch (error) {
        console.error("listing the workspace failed", error);
        editor.workspaceProjects = [];
        editor.workspaceNeedsAuthorization = true;
    }
}
