import assert from "node:assert/strict";
import { dirname } from "node:path";
import { after, before, test } from "node:test";

import { saveScreenshot, startSuite, waitForBoot } from "./harness.mjs";
import { BUILT_PAGE, startServer } from "./serve.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

test("in a plain browser the page boots to the home view without touching a shell", async () => {
    const page = await suite.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") {
            problems.push(`console error: ${message.text()}`);
        }
    });
    // The shell's bridge travels as fetch requests; the browser preview must send none.
    const bridgeRequests = [];
    page.on("request", (request) => {
        if (["fetch", "xhr"].includes(request.resourceType())) {
            bridgeRequests.push(request.url());
        }
    });

    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");

    const seen = await page.evaluate(() => {
        const pill = document.getElementById("saveState");
        return {
            runtime: document.body.dataset.runtime ?? null,
            view: document.getElementById("app")?.dataset.view,
            pillText: pill?.textContent,
            pillTooltip: pill?.getAttribute("title"),
            pillClass: pill?.className,
            heading: document.querySelector(".home-view h1")?.textContent?.trim(),
            lede: document.querySelector(".home-lede")?.textContent?.trim(),
            wordmark: document.querySelector(".home-topbar")?.textContent?.trim(),
            boot: window.vistaloomBoot,
        };
    });
    assert.deepEqual(seen, {
        runtime: null,
        view: "home",
        pillText: "已自动保存",
        pillTooltip: "已自动保存",
        pillClass: "save-pill",
        heading: "新建一张情绪板",
        lede: "空白画布最自由，想要正式排版再加画板。设置工作区后会自动落成本地文件。",
        wordmark: "VISTALOOM",
        boot: { state: "ready", openRequests: [] },
    });

    // The brand mark is a file next to the page; a broken URL would leave it 0 × 0.
    const markWidth = await page.$eval(".home-topbar img.brand-mark", (img) =>
        img.complete ? img.naturalWidth : 0,
    );
    assert.ok(markWidth > 0, "brand mark picture did not load");

    assert.deepEqual(bridgeRequests, []);
    assert.deepEqual(problems, []);

    await saveScreenshot(page, "browser-home.png");
});

test("the built page works from a subfolder, with its styles and assets found relative to it", async () => {
    // Serve the build's parent folder, so the page lives at /editor/ instead of the root.
    const server = await startServer(dirname(BUILT_PAGE));
    try {
        const page = await suite.newPage();
        const failed = [];
        page.on("response", (response) => {
            if (response.status() >= 400) {
                failed.push(`${response.status()} ${response.url()}`);
            }
        });
        await page.goto(`${server.url}editor/index.html`);
        assert.equal(await waitForBoot(page), "ready");
        // The home view is a fixed full-window layer only when the stylesheet was found.
        const position = await page.$eval("#homeView", (element) => getComputedStyle(element).position);
        assert.equal(position, "fixed");
        assert.deepEqual(failed, []);
    } finally {
        await server.close();
    }
});
