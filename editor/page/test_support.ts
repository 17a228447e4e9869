// Stand-ins for the desktop shell and the local browser store in the flow's unit tests.
import type { AssetRecord, EditorState } from "../board/types";
import pageMarkup from "../index.html?raw";
import { vi } from "vitest";

export interface ShellCall {
    command: string;
    args: Record<string, unknown>;
    /** The (fake) clock when the call reached the shell. */
    at: number;
}

type Handler = (args: Record<string, unknown>) => unknown;

interface ShellGlobals {
    __VISTALOOM__?: unknown;
    __VISTALOOM_INTERNALS__?: unknown;
}

/**
 * Installs a fake of the shell's injected bridge. Each call is logged with a copy of its arguments;
 * a command's handler answers it (a thrown value or a rejected promise is the shell's failure),
 * and a command without a handler answers null.
 */
export function installFakeShell(handlers: Record<string, Handler> = {}) {
    const calls: ShellCall[] = [];
    (globalThis as ShellGlobals).__VISTALOOM__ = {
        invoke: (command: string, args: Record<string, unknown> = {}) => {
            calls.push({ command, args: structuredClone(args), at: Date.now() });
            const handler = handlers[command];
            return new Promise((resolve) => resolve(handler ? handler(args) : null));
        },
        listen: () => Promise.resolve(() => {}),
    };
    return {
        calls,
        handlers,
        commands: () => calls.map((call) => call.command),
        named: (command: string) => calls.filter((call) => call.command === command),
    };
}

export function removeFakeShell(): void {
    delete (globalThis as ShellGlobals).__VISTALOOM__;
    delete (globalThis as ShellGlobals).__VISTALOOM_INTERNALS__;
}

/** A promise with its settling functions, for answers the test releases when it wants. */
export function deferred<T = unknown>() {
    let resolve!: (value: T) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<T>((done, fail) => {
        resolve = done;
        reject = fail;
    });
    return { promise, resolve, reject };
}

/** An in-memory local browser store that logs what is written to it. */
export class MemoryStore {
    document: unknown = undefined;
    readonly documentWrites: unknown[] = [];
    readonly assets: Record<string, AssetRecord> = {};
    clears = 0;

    readLocalDocument(): Promise<unknown> {
        return Promise.resolve(this.document);
    }

    writeLocalDocument(snapshot: unknown): Promise<void> {
        this.document = snapshot;
        this.documentWrites.push(snapshot);
        return Promise.resolve();
    }

    readLocalAssets(): Promise<Record<string, AssetRecord>> {
        return Promise.resolve({ ...this.assets });
    }

    writeLocalAsset(record: AssetRecord): Promise<void> {
        this.assets[record.id] = record;
        return Promise.resolve();
    }

    clearLocalStore(): Promise<void> {
        this.clears += 1;
        return Promise.resolve();
    }
}

export function memoryStore(): MemoryStore {
    return new MemoryStore();
}

/**
 * Puts `store` behind the page's local browser store. Call it after the modules under test were
 * loaded, so that it reaches the store instance they use.
 */
export async function useMemoryStore(store: MemoryStore = memoryStore()): Promise<MemoryStore> {
    const { localStore } = await import("../store");
    vi.spyOn(localStore, "readLocalDocument").mockImplementation(() => store.readLocalDocument());
    vi.spyOn(localStore, "writeLocalDocument").mockImplementation((snapshot) =>
        store.writeLocalDocument(snapshot),
    );
    vi.spyOn(localStore, "readLocalAssets").mockImplementation(() => store.readLocalAssets());
    vi.spyOn(localStore, "writeLocalAsset").mockImplementation((record) => store.writeLocalAsset(record));
    vi.spyOn(localStore, "clearLocalStore").mockImplementation(() => store.clearLocalStore());
    return store;
}

/** Collects what the page shows in the window's alert box instead of showing it. */
export function recordAlerts(): string[] {
    const alerts: string[] = [];
    // The test document has no alert box of its own.
    vi.stubGlobal("alert", (text?: unknown) => {
        alerts.push(String(text));
    });
    return alerts;
}

/** Puts the page's own markup (without its script) into the test document. */
export function loadPageMarkup(): void {
    const body = /<body>([\s\S]*)<\/body>/.exec(pageMarkup)?.[1] ?? "";
    document.body.innerHTML = body;
}

/** The shell's answer for a board file at `path` (`ProjectFileResult` without a snapshot). */
export function fileAnswer(path: string) {
    const name = path.slice(path.lastIndexOf("/") + 1).replace(/\.vistaloom$/, "");
    return { path, name, snapshot: null };
}

/** Adds a picture to the board as an import does: an asset with content and an image node. */
export function addPictureTo(state: EditorState, id: string): void {
    state.assets.set(id, {
        id,
        kind: "image",
        name: `${id}.png`,
        dataUrl: `data:image/png;base64,${id}`,
    });
    state.nodes.push({
        id: `image_${id}`,
        type: "image",
        x: 0,
        y: 0,
        width: 10,
        height: 10,
        assetId: id,
        parentArtboardId: null,
    });
}
