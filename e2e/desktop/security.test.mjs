import assert from "node:assert/strict";
import { createServer } from "node:http";
import { test } from "node:test";
import { launchApp } from "./harness.mjs";

/** A loopback server that only counts what reaches it. */
async function countingServer() {
    const hits = [];
    const server = createServer((request, response) => {
        hits.push(request.url);
        response.end("reached");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { url: `http://127.0.0.1:${server.address().port}`, hits, close: () => server.close() };
}

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test("the page loads nothing from the network and cannot be navigated away", async () => {
    const server = await countingServer();
    const app = await launchApp();
    try {
        const { driver } = app;
        const outcome = await driver.executeAsyncScript(
            `const [base, done] = arguments;
             const image = new Image();
             image.src = base + "/picture.png";
             fetch(base + "/data.json").then(() => done("fetched"), () => done("blocked"));`,
            server.url,
        );
        assert.equal(outcome, "blocked");

        await driver.executeScript(
            `window.open(arguments[0] + "/popup"); location.href = arguments[0] + "/away";`,
            server.url,
        );
        await settle(1500);
        assert.equal(await driver.getCurrentUrl(), "vistaloom://app/index.html");
        assert.equal((await driver.getAllWindowHandles()).length, 1);
        assert.deepEqual(server.hits, []);
    } finally {
        await app.quit();
        server.close();
    }
});

test("only the app's own page reaches the commands", async () => {
    const app = await launchApp();
    try {
        const { driver } = app;
        const get = await driver.executeAsyncScript(
            `const done = arguments[0];
             fetch("vistaloom://app/ipc/desktop_capabilities").then(
                 async (r) => done([r.status, await r.text()]), (e) => done(["failed", String(e)]));`,
        );
        assert.deepEqual(get, [405, "命令只能用 POST 调用"]);

        // Another document in the view gets no bridge, and a hand-made request from it gets no answer.
        await driver.get("about:blank");
        assert.equal(await driver.executeScript("return typeof window.__VISTALOOM__"), "undefined");
        const forged = await driver.executeAsyncScript(
            `const done = arguments[0];
             fetch("vistaloom://app/ipc/desktop_capabilities", { method: "POST", body: "{}" }).then(
                 async (r) => done([r.status, await r.text()]), (e) => done(["failed"]));`,
        );
        assert.notEqual(forged[0], 200, JSON.stringify(forged));
        assert.ok(!String(forged[1] ?? "").includes("com.vistaloom.board"), JSON.stringify(forged));
    } finally {
        await app.quit();
    }
});
