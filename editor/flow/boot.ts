import { bridge, type BridgeClient } from "./bridge";
import { bootRecord, type BootState } from "./boot_record";
import { requestOpenProject } from "./open_requests";
import { setStatus, setStatusTooltip } from "./status";
import { showView } from "./views";

/** The shell announces boards opened from outside the app with this event; the payload is an array of paths. */
export const OPEN_PROJECT_FILES_EVENT = "vistaloom://open-project-files";

type OpenByPath = (path: string) => void | Promise<void>;

/**
 * Starts the page: connects to the shell when there is one, then shows the home view. Marks the
 * document root with `data-boot` = "ready" (or "failed") when done.
 */
export async function bootEditor(client: BridgeClient = bridge): Promise<void> {
    const record = bootRecord();
    record.state = "booting";
    document.documentElement.dataset.boot = "booting";
    try {
        await connectShell(client);
        showView("home");
        finishBoot("ready");
    } catch (error) {
        console.error("boot failed", error);
        setStatus("失败", "加载失败");
        finishBoot("failed");
    }
}

function finishBoot(state: BootState): void {
    bootRecord().state = state;
    document.documentElement.dataset.boot = state;
}

/**
 * Loads the shell's capabilities and, once they are known, marks the page as running on the desktop
 * and starts listening for boards opened from outside. A failing call only costs those extras: the
 * page still talks to the shell, since the bridge exists.
 */
async function connectShell(client: BridgeClient): Promise<void> {
    let capabilities;
    try {
        capabilities = await client.loadCapabilities();
    } catch (error) {
        console.error("desktop capabilities failed", error);
        return;
    }
    if (!capabilities) {
        return;
    }
    document.body.dataset.runtime = "desktop";
    setStatusTooltip(`Mac 外壳已连接 · ${capabilities.project_format ?? ""}`);
    // Not awaited: a board opened at launch may arrive while the rest of the boot goes on.
    void listenForOpenedFiles(client);
}

/**
 * Opens the boards the shell reports: those announced by the opened-files event from now on, and
 * those queued before the page existed (the app launched by opening a file). Only the first path
 * of each delivery is opened; one window shows one board.
 */
export async function listenForOpenedFiles(
    client: BridgeClient,
    openByPath: OpenByPath = requestOpenProject,
): Promise<void> {
    try {
        // Subscribe before taking the queue, so a file opened in between is announced, not lost.
        await client.listen(OPEN_PROJECT_FILES_EVENT, (event) => {
            void openFirstPath(event.payload, openByPath);
        });
        const pending = await client.invoke("take_pending_open_paths");
        await openFirstPath(pending, openByPath);
    } catch (error) {
        console.error("opened files subscription failed", error);
    }
}

async function openFirstPath(paths: unknown, openByPath: OpenByPath): Promise<void> {
    if (!Array.isArray(paths) || typeof paths[0] !== "string") {
        return;
    }
    try {
        await openByPath(paths[0]);
    } catch (error) {
        console.error("opening a board from outside failed", error);
    }
}
