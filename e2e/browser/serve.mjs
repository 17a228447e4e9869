// A small static file server for the built page, so the browser suites load it over http as the
// browser preview does. Run directly (`node e2e/browser/serve.mjs [folder]`) to look at the page.
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const BUILT_PAGE = fileURLToPath(new URL("../../build/editor/", import.meta.url));

const CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    // Module scripts are refused unless they come with a script type.
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".webp": "image/webp",
    ".woff2": "font/woff2",
    ".wasm": "application/wasm",
};

/**
 * Serves `root` on a loopback port (a free one unless `port` is given).
 * @param {string} [root]
 * @param {number} [port]
 * @returns {Promise<{ url: string, close: () => Promise<void> }>} `url` ends with "/".
 */
export async function startServer(root = BUILT_PAGE, port = 0) {
    const base = resolve(root);
    const server = createServer((request, response) => {
        void answer(base, request, response);
    });
    await new Promise((done, fail) => {
        server.once("error", fail);
        server.listen(port, "127.0.0.1", done);
    });
    const address = /** @type {import("node:net").AddressInfo} */ (server.address());
    return {
        url: `http://127.0.0.1:${address.port}/`,
        close: () =>
            new Promise((done) => {
                server.closeAllConnections();
                server.close(() => done());
            }),
    };
}

/**
 * @param {string} base
 * @param {import("node:http").IncomingMessage} request
 * @param {import("node:http").ServerResponse} response
 */
async function answer(base, request, response) {
    if (request.method !== "GET" && request.method !== "HEAD") {
        response.writeHead(405, { Allow: "GET, HEAD" }).end();
        return;
    }
    let pathname;
    try {
        pathname = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    } catch {
        response.writeHead(400).end();
        return;
    }
    if (pathname.endsWith("/")) {
        pathname += "index.html";
    }
    const file = normalize(join(base, pathname));
    if (file !== base && !file.startsWith(base + sep)) {
        response.writeHead(403).end();
        return;
    }
    const info = await stat(file).catch(() => null);
    if (!info?.isFile()) {
        response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" }).end("not found");
        return;
    }
    response.writeHead(200, {
        "Content-Type":
            CONTENT_TYPES[/** @type {keyof typeof CONTENT_TYPES} */ (extname(file))] ??
            "application/octet-stream",
        "Content-Length": info.size,
        "Cache-Control": "no-store",
    });
    if (request.method === "HEAD") {
        response.end();
        return;
    }
    createReadStream(file).pipe(response);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const { url } = await startServer(process.argv[2] ?? BUILT_PAGE);
    console.log(`serving ${process.argv[2] ?? BUILT_PAGE} at ${url}`);
}
