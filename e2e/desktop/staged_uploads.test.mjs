// Content staged from the real app page: a Blob posted to the picture server passes WebKit's preflight
// and CORS, comes back byte for byte and as a level, and a save that names it by reference writes it
// into the board file; requests that do not come from the page with the secret are refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { invoke, launchApp, makeHome, rememberChosenFolder } from "./harness.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Runs in the page: sends `base64`'s bytes as a Blob of `type` with `method` to `url` and answers the
// status, the answer's type and text; for GET, the SHA-256 and decoded size of the answer instead.
const requestInPage = `
    const [method, url, base64, type, done] = arguments;
    (async () => {
        const init = { method };
        if (base64 !== null) {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            init.body = new Blob([bytes], { type });
            init.headers = { "Content-Type": type };
        }
        const response = await fetch(url, init);
        const result = { status: response.status, type: response.headers.get("content-type") };
        if (method === "GET" && response.ok) {
            const blob = await response.blob();
            const bytes = await blob.arrayBuffer();
            result.sha256 = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
                .map((b) => b.toString(16).padStart(2, "0")).join("");
            const bitmap = await createImageBitmap(blob);
            result.size = [bitmap.width, bitmap.height];
        } else {
            result.text = await response.text();
        }
        done(result);
    })().catch((e) => done({ error: String(e) }));`;

// A request from outside the page, with the Host and Origin it names.
function outside(url, { method = "POST", host, origin, body = "data" }) {
    const { port, pathname } = new URL(url);
    return new Promise((resolve, reject) => {
        const headers = {
            Host: host,
            "Content-Type": "image/png",
            "Content-Length": Buffer.byteLength(body),
        };
        if (origin) headers.Origin = origin;
        const req = http.request({ host: "127.0.0.1", port, path: pathname, method, headers }, (res) => {
            let text = "";
            res.on("data", (chunk) => (text += chunk));
            res.on("end", () =>
                resolve({
                    status: res.statusCode,
                    text,
                    allowOrigin: res.headers["access-control-allow-origin"],
                }),
            );
        });
        req.on("error", reject);
        req.end(body);
    });
}

test("the page stages a picture, reads it back, and a save stores it by reference", async () => {
    const home = makeHome();
    const photo = path.join(home.dir, "photo.jpg");
    execFileSync("convert", ["-size", "1200x800", "gradient:#c2410c-#2563eb", "-quality", "90", photo]);
    const bytes = readFileSync(photo);
    const app = await launchApp({ home });
    try {
        const { driver } = app;
        const inPage = async (method, url, body = null, type = "image/jpeg") => {
            const result = await driver.executeAsyncScript(requestInPage, method, url, body, type);
            assert.equal(result.error, undefined, `${method} ${url}: ${result.error}`);
            return result;
        };
        const capabilities = await invoke(driver, "desktop_capabilities", {});
        const staging = capabilities.ok.stagingUrl;
        assert.match(staging, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/staging\/$/);

        // A picture's own type is not one a page may send elsewhere unasked: this passes a preflight.
        const uploaded = await inPage("POST", staging, bytes.toString("base64"));
        assert.equal(uploaded.status, 201, uploaded.text);
        assert.equal(uploaded.type, "application/json");
        const { ref, size } = JSON.parse(uploaded.text);
        assert.match(ref, /^[0-9a-f]{32}$/);
        assert.equal(size, bytes.length);

        const original = await inPage("GET", staging + ref);
        assert.equal(original.status, 200);
        assert.equal(original.type, "image/jpeg");
        assert.equal(original.sha256, sha256(bytes));
        assert.deepEqual(original.size, [1200, 800]);
        const level = await inPage("GET", `${staging}${ref}?level=512`);
        assert.deepEqual(level.size, [512, 341]);

        const folder = path.join(home.dir, "boards");
        execFileSync("mkdir", ["-p", folder]);
        rememberChosenFolder(home, folder);
        assert.deepEqual(await invoke(driver, "restore_workspace_folder", { path: folder }), { ok: true });
        const file = path.join(folder, "Staged.vistaloom");
        const snapshot = {
            format: "com.vistaloom.board",
            name: "Staged",
            nodes: [],
            assets: { photo: { id: "photo", mimeType: "image/jpeg", staged: ref } },
        };
        const saved = await invoke(driver, "save_project_to_path", { path: file, snapshot });
        assert.equal(saved.ok?.path, file, JSON.stringify(saved));
        const stored = execFileSync("python3", [
            "-c",
            `import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({"bad": z.testzip(), "sha256": hashlib.sha256(z.read("assets/photo.jpg")).hexdigest(),
                  "record": json.loads(z.read("project.json"))["assets"]["photo"]}))`,
            file,
        ]);
        assert.deepEqual(JSON.parse(stored), {
            bad: null,
            sha256: sha256(bytes),
            record: { file: "assets/photo.jpg", id: "photo", mimeType: "image/jpeg" },
        });

        // From outside the page: another page's origin, a name pointed at the address, no secret.
        const { host } = new URL(staging);
        const port = new URL(staging).port;
        for (const request of [
            { host, origin: "https://attacker.example" },
            { host: `attacker.example:${port}`, origin: "vistaloom://app" },
        ]) {
            const refused = await outside(staging, request);
            assert.deepEqual([refused.status, refused.text], [404, ""], JSON.stringify(request));
            assert.equal(refused.allowOrigin, "vistaloom://app");
        }
        const withoutSecret = staging.replace(/\/[0-9a-f]{64}\//, "/");
        assert.equal((await outside(withoutSecret, { host })).status, 404);
        // The page's own upload without the secret fails its preflight: nothing reaches the page.
        const unasked = await driver.executeAsyncScript(
            requestInPage,
            "POST",
            withoutSecret,
            "AAAA",
            "image/png",
        );
        assert.match(unasked.error ?? "", /^TypeError/, JSON.stringify(unasked));

        // Withdrawn after the save (a DELETE is preflighted too); a later save naming it is refused.
        assert.equal((await inPage("DELETE", staging + ref)).status, 204);
        assert.equal((await inPage("GET", staging + ref)).status, 404);
        const again = await invoke(driver, "save_project_to_path", { path: file, snapshot });
        assert.deepEqual(again, { error: "暂存的资源已不存在，请重新保存" });
    } finally {
        await app.quit();
    }
});
