import { afterEach, describe, expect, it, vi } from "vitest";

import { BridgeClient, INVOKE_UNAVAILABLE, type ShellEventHandler, type ShellScope } from "./bridge";

afterEach(() => {
    vi.restoreAllMocks();
});

function fakeInvoke(answer: unknown = null) {
    return vi.fn((_command: string, _args?: object) => Promise.resolve(answer));
}

describe("bridge client without a shell", () => {
    it("answers null and sends nothing until a bridge appears, then reaches it", async () => {
        const scope: ShellScope = {};
        const client = new BridgeClient(scope);

        expect(client.available).toBe(false);
        await expect(client.invoke("desktop_capabilities")).resolves.toBeNull();
        await expect(client.listen("vistaloom://open-project-files", () => {})).resolves.toBeNull();
        await expect(client.loadCapabilities()).resolves.toBeNull();
        expect(client.capabilities).toBeNull();

        const invoke = fakeInvoke("answer");
        scope.__VISTALOOM__ = { invoke };
        expect(client.available).toBe(true);
        await expect(client.invoke("take_pending_open_paths")).resolves.toBe("answer");
        expect(invoke).toHaveBeenCalledTimes(1);
        expect(invoke).toHaveBeenCalledWith("take_pending_open_paths", {});
    });
});

describe("bridge client choosing the shell's invoke function", () => {
    it.each([
        { name: "internal bridge only", internal: true, pub: false, expected: "internal" },
        { name: "public bridge only", internal: false, pub: true, expected: "public" },
        { name: "both: the internal one wins", internal: true, pub: true, expected: "internal" },
    ])("$name", async ({ internal, pub, expected }) => {
        const internalInvoke = fakeInvoke("from internal");
        const publicInvoke = fakeInvoke("from public");
        const scope: ShellScope = {};
        if (internal) {
            scope.__VISTALOOM_INTERNALS__ = { invoke: internalInvoke };
        }
        if (pub) {
            scope.__VISTALOOM__ = { invoke: publicInvoke, listen: vi.fn() };
        }
        const client = new BridgeClient(scope);
        const args = { path: "/home/mei/板/灵感.vistaloom" };

        expect(client.available).toBe(true);
        await expect(client.invoke("open_project_path", args)).resolves.toBe(`from ${expected}`);
        const [used, unused] =
            expected === "internal" ? [internalInvoke, publicInvoke] : [publicInvoke, internalInvoke];
        expect(used).toHaveBeenCalledWith("open_project_path", args);
        expect(unused).not.toHaveBeenCalled();
    });

    it("calls the injected function as a method of its bridge", async () => {
        const shell = {
            prefix: "shell:",
            invoke(this: { prefix: string }, command: string) {
                return Promise.resolve(this.prefix + command);
            },
        };
        const client = new BridgeClient({ __VISTALOOM__: shell });
        await expect(client.invoke("desktop_capabilities")).resolves.toBe("shell:desktop_capabilities");
    });

    it("fails with its own error when a bridge exists but offers no invoke function", async () => {
        const logged = vi.spyOn(console, "error").mockImplementation(() => {});
        const client = new BridgeClient({ __VISTALOOM__: { listen: vi.fn() } });

        expect(client.available).toBe(true);
        await expect(client.invoke("desktop_capabilities")).rejects.toThrow(INVOKE_UNAVAILABLE);
        expect(logged).toHaveBeenCalledTimes(1);
    });
});

describe("bridge client passing the shell's failures through", () => {
    const failure = "AUTH_REQUIRED: 没有访问这个文件的权限：/tmp/灵感.vistaloom";

    it.each([
        {
            name: "a rejection from the internal bridge",
            scope: (): ShellScope => ({ __VISTALOOM_INTERNALS__: { invoke: () => Promise.reject(failure) } }),
        },
        {
            name: "a rejection from the public bridge",
            scope: (): ShellScope => ({ __VISTALOOM__: { invoke: () => Promise.reject(failure) } }),
        },
        {
            name: "a synchronous throw",
            scope: (): ShellScope => ({
                __VISTALOOM__: {
                    invoke: () => {
                        throw failure;
                    },
                },
            }),
        },
    ])("keeps the plain failure text of $name", async ({ scope }) => {
        const client = new BridgeClient(scope());
        // The exact string, not an Error wrapping it: callers show and test the shell's text.
        await expect(client.invoke("read_file_data_url", { path: "/tmp/a.png" })).rejects.toBe(failure);
    });
});

describe("bridge client events", () => {
    it("subscribes through the public bridge and hands back its unsubscribe function", async () => {
        const unlisten = vi.fn();
        let registered: ShellEventHandler | undefined;
        const listen = vi.fn((_event: string, handler: ShellEventHandler) => {
            registered = handler;
            return Promise.resolve(unlisten);
        });
        const client = new BridgeClient({ __VISTALOOM__: { invoke: fakeInvoke(), listen } });
        const received: unknown[] = [];

        const stop = await client.listen("vistaloom://open-project-files", (event) => {
            received.push(event.payload);
        });
        registered?.({ event: "vistaloom://open-project-files", payload: ["/tmp/a.vistaloom"] });

        expect(listen).toHaveBeenCalledWith("vistaloom://open-project-files", expect.any(Function));
        expect(received).toEqual([["/tmp/a.vistaloom"]]);
        expect(stop).toBe(unlisten);
    });

    it.each([
        { name: "internal bridge only", scope: { __VISTALOOM_INTERNALS__: { invoke: fakeInvoke() } } },
        {
            name: "public bridge without a listen function",
            scope: { __VISTALOOM__: { invoke: fakeInvoke() } },
        },
    ])("answers null with $name", async ({ scope }) => {
        const client = new BridgeClient(scope);
        await expect(client.listen("vistaloom://open-project-files", () => {})).resolves.toBeNull();
    });
});

describe("bridge client capabilities", () => {
    const record = {
        format_extension: ".vistaloom",
        project_format: "com.vistaloom.board",
        container_format: "zip",
        container_version: 1,
    };

    it("keeps the shell's record", async () => {
        const invoke = fakeInvoke(record);
        const client = new BridgeClient({ __VISTALOOM__: { invoke } });

        await expect(client.loadCapabilities()).resolves.toEqual(record);
        expect(client.capabilities).toEqual(record);
        expect(invoke).toHaveBeenCalledWith("desktop_capabilities", {});
    });

    it.each([
        { name: "an empty answer", invoke: () => Promise.resolve(null) },
        { name: "a failure", invoke: () => Promise.reject("桌面外壳出错") },
    ])("stays null after $name", async ({ invoke }) => {
        const client = new BridgeClient({ __VISTALOOM__: { invoke } });
        await client.loadCapabilities().catch(() => undefined);
        expect(client.capabilities).toBeNull();
    });
});
