/** One event delivered by the shell; `payload` is the event's JSON value. */
export interface ShellEvent<T = unknown> {
    event: string;
    payload: T;
}

export type ShellEventHandler = (event: ShellEvent) => void;
export type Unlisten = () => void;

type InvokeFunction = (command: string, args?: object) => Promise<unknown>;
type ListenFunction = (event: string, handler: ShellEventHandler) => Promise<Unlisten>;

/** The desktop shell's public bridge, injected before the page's script runs. */
export interface PublicBridge {
    invoke?: InvokeFunction;
    listen?: ListenFunction;
}

/** The shell's internal bridge: an invoke function only. */
export interface InternalBridge {
    invoke?: InvokeFunction;
}

/** Where the shell's injected globals live; `globalThis` in the page. */
export interface ShellScope {
    __VISTALOOM__?: PublicBridge;
    __VISTALOOM_INTERNALS__?: InternalBridge;
}

/** The shell's answer to "desktop_capabilities". Fields may be missing in an older shell. */
export interface DesktopCapabilities {
    format_extension?: string;
    project_format?: string;
    container_format?: string;
    container_version?: number;
    native_shell?: string;
    native_components?: string[];
    planned_mac_components?: string[];
    /** The user's home folder, used to shorten paths to "~/…" where the shell reports it. */
    home_dir?: string;
    /** Where contents are posted ahead of a write (see lifecycle/staged_content.ts). */
    stagingUrl?: string;
    /** The shell records voice notes (voice/shell_capture.ts). */
    voiceCapture?: boolean;
}

export const INVOKE_UNAVAILABLE = "桌面外壳的 invoke 函数不可用";

/**
 * The page's only way to reach the desktop shell.
 *
 * Without a shell (the browser preview) every command answers null and nothing is sent, so callers
 * can treat null as "nothing done" instead of testing for the shell first.
 */
export class BridgeClient {
    /** The shell's capabilities once `loadCapabilities` had an answer; null in the browser preview. */
    capabilities: DesktopCapabilities | null = null;

    constructor(private readonly scope: ShellScope) {}

    /** True when either injected bridge exists. Read anew each time: the globals are the only truth. */
    get available(): boolean {
        return this.scope.__VISTALOOM_INTERNALS__ != null || this.scope.__VISTALOOM__ != null;
    }

    /**
     * Calls a shell command. A command's failure rejects with the shell's text, passed on unchanged.
     * `args` is the argument object, or its JSON text already encoded as UTF-8 bytes (for arguments
     * of tens of megabytes, which are best encoded a piece at a time).
     *
     * @example const path = await bridge.invoke("open_project_panel");
     */
    async invoke<T = unknown>(command: string, args: object = {}): Promise<T | null> {
        if (!this.available) {
            return null;
        }
        const internals = this.scope.__VISTALOOM_INTERNALS__;
        const bridge = this.scope.__VISTALOOM__;
        // Called as methods: an injected bridge may rely on `this`.
        if (typeof internals?.invoke === "function") {
            return (await internals.invoke(command, args)) as T;
        }
        if (typeof bridge?.invoke === "function") {
            return (await bridge.invoke(command, args)) as T;
        }
        console.error("no shell invoke function found", {
            internals: internals !== undefined,
            bridge: bridge !== undefined,
        });
        throw new Error(INVOKE_UNAVAILABLE);
    }

    /** Subscribes to a shell event; resolves with the unsubscribe function, or null when the shell has no events. */
    async listen(event: string, handler: ShellEventHandler): Promise<Unlisten | null> {
        const bridge = this.scope.__VISTALOOM__;
        if (typeof bridge?.listen !== "function") {
            return null;
        }
        return bridge.listen(event, handler);
    }

    /** Asks the shell for its capabilities and keeps them; null when there is no shell or no answer. */
    async loadCapabilities(): Promise<DesktopCapabilities | null> {
        const answer = await this.invoke("desktop_capabilities");
        if (!isObject(answer)) {
            return null;
        }
        this.capabilities = answer;
        return this.capabilities;
    }
}

function isObject(value: unknown): value is object {
    return typeof value === "object" && value !== null;
}

/** The page's bridge client. */
export const bridge = new BridgeClient(globalThis as ShellScope);
