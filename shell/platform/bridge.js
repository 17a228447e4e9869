// Injected by the shell before the page's own script runs (top frame only). It gives the page its two
// entry points to the desktop: invoke(command, args) and listen(event, handler).
(() => {
    "use strict";
    if (window.__VISTALOOM__) {
        return;
    }
    const endpoint = "vistaloom://app/ipc/";
    const listeners = new Map();
    const encoder = new TextEncoder();

    async function invoke(command, args) {
        // Bytes, with their length in the URL so the shell allocates the buffer once. Never a Blob or
        // File: WebKit crashes reading such a body from a custom scheme. A caller with tens of megabytes
        // of arguments hands over their JSON text already encoded, built a piece at a time so that no
        // single task holds the page; it is sent as it is.
        const body = ArrayBuffer.isView(args)
            ? args
            : encoder.encode(JSON.stringify(args === undefined || args === null ? {} : args));
        let response;
        try {
            response = await fetch(`${endpoint}${encodeURIComponent(String(command))}?n=${body.byteLength}`, {
                method: "POST",
                headers: { "Content-Type": "application/octet-stream" },
                body,
            });
        } catch (error) {
            throw "无法连接桌面外壳: " + (error && error.message ? error.message : String(error));
        }
        const text = await response.text();
        if (!response.ok) {
            // The shell's failure text, unchanged.
            throw text;
        }
        return text === "" ? null : JSON.parse(text);
    }

    function listen(event, handler) {
        const name = String(event);
        let handlers = listeners.get(name);
        if (!handlers) {
            handlers = new Set();
            listeners.set(name, handlers);
        }
        const entry = (e) => handler(e);
        handlers.add(entry);
        return Promise.resolve(() => {
            handlers.delete(entry);
        });
    }

    function dispatch(event, payload) {
        const handlers = listeners.get(event);
        if (!handlers) {
            return;
        }
        for (const handler of [...handlers]) {
            try {
                handler({ event, payload });
            } catch (error) {
                console.error("事件处理失败", event, error);
            }
        }
    }

    Object.defineProperty(window, "__VISTALOOM__", {
        value: Object.freeze({ invoke, listen, __dispatch: dispatch }),
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
