// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";

import { NOT_A_BOARD, OPEN_PROJECT_FILES_EVENT, listenForOpenedFiles } from "./boot";
import { BridgeClient, type ShellEventHandler } from "../page/bridge";
import { recordAlerts } from "../page/test_support";

afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
});

/** A shell with a pending-open queue and the opened-files event, logging what the page asks of it. */
function fakeShell(pending: Promise<unknown>, listenResult: Promise<() => void> = Promise.resolve(() => {})) {
    const calls: string[] = [];
    let handler: ShellEventHandler | undefined;
    const shell = {
        invoke: (command: string) => {
            calls.push(`invoke ${command}`);
            return command === "take_pending_open_paths" ? pending : Promise.resolve(null);
        },
        listen: (event: string, registered: ShellEventHandler) => {
            calls.push(`listen ${event}`);
            handler = registered;
            return listenResult;
        },
    };
    const emit = (payload: unknown) => handler?.({ event: OPEN_PROJECT_FILES_EVENT, payload });
    return { client: new BridgeClient({ __VISTALOOM__: shell }), calls, emit };
}

describe("listenForOpenedFiles", () => {
    it("subscribes before taking the queue and opens only the first queued path", async () => {
        const { client, calls } = fakeShell(Promise.resolve(["/tmp/a.vistaloom", "/tmp/b.vistaloom"]));
        const opened: string[] = [];

        await listenForOpenedFiles(client, (path) => {
            opened.push(path);
        });

        expect(calls).toEqual([`listen ${OPEN_PROJECT_FILES_EVENT}`, "invoke take_pending_open_paths"]);
        expect(opened).toEqual(["/tmp/a.vistaloom"]);
    });

    it.each([
        {
            name: "several paths",
            payload: ["/tmp/c.vistaloom", "/tmp/d.vistaloom"],
            expected: ["/tmp/c.vistaloom"],
        },
        { name: "an empty array", payload: [], expected: [] },
        { name: "a bare string", payload: "/tmp/c.vistaloom", expected: [] },
        { name: "null", payload: null, expected: [] },
    ])("opens the first path of an event carrying $name", async ({ payload, expected }) => {
        const { client, emit } = fakeShell(Promise.resolve([]));
        const opened: string[] = [];
        await listenForOpenedFiles(client, (path) => {
            opened.push(path);
        });

        emit(payload);

        expect(opened).toEqual(expected);
    });

    // The shell hands on files that are not boards only so that the window can say why nothing opened.
    it.each([
        { name: "a text file", path: "/tmp/notes.txt" },
        { name: "a folder", path: "/tmp/boards" },
        { name: "another letter case", path: "/tmp/B.VISTALOOM" },
    ])("says that $name is not a board instead of opening it", async ({ path }) => {
        const alerts = recordAlerts();
        const { client } = fakeShell(Promise.resolve([path, "/tmp/a.vistaloom"]));
        const open = vi.fn();

        await listenForOpenedFiles(client, open);

        expect(open).not.toHaveBeenCalled();
        expect(alerts).toEqual([`打开失败: ${NOT_A_BOARD}: ${path}`]);
    });

    it("still takes the queue when the shell has no events", async () => {
        const invoke = vi.fn(() => Promise.resolve(["/tmp/a.vistaloom"]));
        const opened: string[] = [];

        await listenForOpenedFiles(new BridgeClient({ __VISTALOOM_INTERNALS__: { invoke } }), (path) => {
            opened.push(path);
        });

        expect(opened).toEqual(["/tmp/a.vistaloom"]);
    });

    it("logs a failed subscription and does not take the queue", async () => {
        const logged = vi.spyOn(console, "error").mockImplementation(() => {});
        const { client, calls } = fakeShell(
            Promise.resolve(["/tmp/a.vistaloom"]),
            Promise.reject("订阅失败"),
        );
        const open = vi.fn();

        await listenForOpenedFiles(client, open);

        expect(calls).not.toContain("invoke take_pending_open_paths");
        expect(open).not.toHaveBeenCalled();
        expect(logged).toHaveBeenCalledWith(expect.any(String), "订阅失败");
    });

    it("logs a failed queue query and keeps listening for events", async () => {
        const logged = vi.spyOn(console, "error").mockImplementation(() => {});
        const { client, emit } = fakeShell(Promise.reject("待打开文件状态不可用"));
        const opened: string[] = [];

        await listenForOpenedFiles(client, (path) => {
            opened.push(path);
        });
        expect(opened).toEqual([]);
        expect(logged).toHaveBeenCalledWith(expect.any(String), "待打开文件状态不可用");

        emit(["/tmp/later.vistaloom"]);
        expect(opened).toEqual(["/tmp/later.vistaloom"]);
    });

    it("logs a failing open instead of letting it escape into the shell's event dispatch", async () => {
        const logged = vi.spyOn(console, "error").mockImplementation(() => {});
        const { client, emit } = fakeShell(Promise.resolve([]));
        await listenForOpenedFiles(client, () => Promise.reject(new Error("坏文件")));

        expect(() => emit(["/tmp/broken.vistaloom"])).not.toThrow();
        await vi.waitFor(() => expect(logged).toHaveBeenCalledTimes(1));
    });
});
