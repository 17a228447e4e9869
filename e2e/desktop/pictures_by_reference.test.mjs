// A board opened by reference in the real app: the page fetches an original and a level from the
// picture server through its content filter and CORS, and WebKit shows them as it shows the original;
// requests that do not come from the page with the secret are refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { invoke, launchApp, makeHome } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "..", "tests", "pictures", "fixtures");

function makeBoard(dir) {
    const photo = path.join(dir, "photo.jpg");
    execFileSync("convert", ["-size", "1200x800", "gradient:#c2410c-#2563eb", "-quality", "90", photo]);
    // 64 × 32, red then blue, recorded as turned right: shown 32 × 64, red at the top.
    const turned = path.join(dir, "turned.jpg");
    copyFileSync(path.join(fixtures, "orientation6.jpg"), turned);
    const vector = path.join(dir, "vector.svg");
    execFileSync("sh", [
        "-c",
        `printf '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>' > '${vector}'`,
    ]);
    const board = path.join(dir, "照片.vistaloom");
    const assets = {
        "photo 1": { id: "photo 1", mimeType: "image/jpeg", file: "assets/photo.jpg" },
        turned: { id: "turned", mimeType: "image/jpeg", file: "assets/turned.jpg" },
        vector: { id: "vector", mimeType: "image/svg+xml", file: "assets/vector.svg" },
    };
    const snapshot = {
        format: "com.vistaloom.board",
        version: 2,
        name: "照片",
        artboards: [],
        nodes: [],
        assets,
    };
    execFileSync("python3", [
        "-c",
        `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("project.json", sys.argv[2], zipfile.ZIP_DEFLATED)
    z.write(sys.argv[3], "assets/photo.jpg", zipfile.ZIP_STORED)
    z.write(sys.argv[4], "assets/turned.jpg", zipfile.ZIP_DEFLATED)
    z.write(sys.argv[5], "assets/vector.svg", zipfile.ZIP_STORED)`,
        board,
        JSON.stringify(snapshot),
        photo,
        turned,
        vector,
    ]);
    return { board, photo: readFileSync(photo), turned: readFileSync(turned) };
}

// Runs in the page: fetches `url` and answers its status, digest, size in bytes and, for pictures,
// the size WebKit decodes it to and the colours at a quarter and three quarters of its height.
const fetchInPage = `
    const [url, done] = arguments;
    (async () => {
        const response = await fetch(url);
        const result = { status: response.status, type: response.headers.get("content-type") };
        if (!response.ok) return done(result);
        const blob = await response.blob();
        const bytes = await blob.arrayBuffer();
        result.length = bytes.byteLength;
        result.sha256 = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
            .map((b) => b.toString(16).padStart(2, "0")).join("");
        const bitmap = await createImageBitmap(blob);
        result.width = bitmap.width;
        result.height = bitmap.height;
        const canvas = document.createElement("canvas");
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        const at = (y) => [...context.getImageData(Math.floor(bitmap.width / 2), Math.floor(y), 1, 1).data];
        result.upper = at(bitmap.height / 4);
        result.lower = at((bitmap.height * 3) / 4);
        done(result);
    })().catch((e) => done({ error: String(e) }));`;

// A request from outside the page, with the Host header it names.
function request(url, host) {
    const { port, pathname, search } = new URL(url);
    return new Promise((resolve, reject) => {
        const req = http.get(
            { host: "127.0.0.1", port, path: pathname + search, headers: { Host: host } },
            (res) => {
                res.resume();
                res.on("end", () =>
                    resolve({
                        status: res.statusCode,
                        allowOrigin: res.headers["access-control-allow-origin"],
                    }),
                );
            },
        );
        req.on("error", reject);
    });
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const near = (actual, expected) => expected.every((value, i) => Math.abs(actual[i] - value) <= 48);
const red = [255, 0, 0, 255];
const blue = [0, 0, 255, 255];

test("the page fetches an original and a level of a board opened by reference; nothing else gets through", async () => {
    const home = makeHome();
    const { board, photo, turned } = makeBoard(home.dir);
    // A server of our own on another port: the page's content filter must keep it from being reached.
    let otherRequests = 0;
    const other = http.createServer((req, res) => {
        otherRequests++;
        res.setHeader("Access-Control-Allow-Origin", "*");
        res.end("reached");
    });
    await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
    const app = await launchApp({ home });
    try {
        const { driver } = app;
        const opened = await invoke(driver, "open_project_at_path", { path: board, byReference: true });
        assert.ok(opened.ok, JSON.stringify(opened));
        const base = opened.ok.assetBase;
        assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/board\/[0-9a-f]{32}\/asset\/$/);
        assert.deepEqual(Object.keys(opened.ok.snapshot.assets["photo 1"]).sort(), ["id", "mimeType"]);

        const fetched = async (url) => {
            const result = await driver.executeAsyncScript(fetchInPage, url);
            assert.equal(result.error, undefined, `${url}: ${result.error}`);
            return result;
        };

        // The original, byte for byte, through the content filter and CORS.
        const original = await fetched(base + encodeURIComponent("photo 1"));
        assert.equal(original.status, 200);
        assert.equal(original.type, "image/jpeg");
        assert.equal(original.length, photo.length);
        assert.equal(original.sha256, sha256(photo));
        assert.deepEqual([original.width, original.height], [1200, 800]);

        const level = await fetched(`${base}${encodeURIComponent("photo 1")}?level=512`);
        assert.equal(level.status, 200);
        assert.deepEqual([level.width, level.height], [512, 341]);

        // WebKit turns the original by its EXIF orientation; the level comes turned the same way.
        const shown = await fetched(`${base}turned`);
        assert.equal(shown.sha256, sha256(turned)); // stored deflated, served as it was
        const turnedLevel = await fetched(`${base}turned?level=1024`);
        for (const picture of [shown, turnedLevel]) {
            assert.deepEqual([picture.width, picture.height], [32, 64]);
            assert.ok(near(picture.upper, red), `upper ${picture.upper}`);
            assert.ok(near(picture.lower, blue), `lower ${picture.lower}`);
        }

        // SVG is left to the page: the status is readable, so the page knows to decode the original.
        assert.equal((await fetched(`${base}vector?level=256`)).status, 415);

        // Only the picture server's origin is let through the content filter.
        const port = other.address().port;
        const blocked = await driver.executeAsyncScript(
            `const [url, done] = arguments;
             fetch(url).then((r) => r.text()).then((text) => done("reached: " + text), (e) => done("refused"));`,
            `http://127.0.0.1:${port}/`,
        );
        assert.equal(blocked, "refused");
        assert.equal(otherRequests, 0);

        // From outside the page: the right URL with another Host (DNS rebinding), or without the secret.
        const { host } = new URL(base);
        const withSecret = `${base}turned`;
        const withoutSecret = withSecret.replace(/\/[0-9a-f]{64}\//, "/");
        assert.equal((await request(withSecret, host)).status, 200);
        assert.equal((await request(withSecret, `attacker.example:${new URL(base).port}`)).status, 404);
        assert.equal((await request(withoutSecret, host)).status, 404);
        assert.equal((await request(withSecret, host)).allowOrigin, "vistaloom://app");
    } finally {
        await app.quit();
        other.close();
    }
});
