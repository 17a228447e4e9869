import assert from "node:assert/strict";
import { test } from "node:test";
import { invoke, launchApp } from "./harness.mjs";

// bench_echo answers the UTF-8 byte length of the text it received; it exists only with --bench.
test("large and non-ASCII requests arrive intact, whatever length the URL declares", async () => {
    const app = await launchApp({ args: ["--bench"] });
    try {
        const { driver } = app;
        const chars = 1_500_000;
        const answer = await driver.executeAsyncScript(
            `const [chars, done] = arguments;
             window.__VISTALOOM__.invoke("bench_echo", { payload: "情".repeat(chars) })
                 .then((n) => done(n), (e) => done(String(e)));`,
            chars,
        );
        assert.equal(answer, chars * 3);

        // A hand-made request whose declared length is wrong, or missing, is still read to its end.
        const declared = await driver.executeAsyncScript(
            `const done = arguments[0];
             const body = new TextEncoder().encode(JSON.stringify({ payload: "x".repeat(300000) }));
             Promise.all(["?n=5", "?n=999999999", "", "?n=abc"].map((query) =>
                 fetch("vistaloom://app/ipc/bench_echo" + query, { method: "POST", body })
                     .then((r) => r.text()))).then(done, (e) => done(String(e)));`,
        );
        assert.deepEqual(declared, ["300000", "300000", "300000", "300000"]);

        const blob = await invoke(driver, "bench_blob", { size: "3000000" });
        assert.equal(blob.ok.length, 3000000);
        assert.deepEqual(await invoke(driver, "bench_blob", { size: "-1" }), {
            error: "size 必须是不超过 1 GiB 的字节数",
        });
    } finally {
        await app.quit();
    }
});

test("bench commands do not exist in a normal run", async () => {
    const app = await launchApp();
    try {
        assert.deepEqual(await invoke(app.driver, "bench_echo", { payload: "x" }), {
            error: "未知命令: bench_echo",
        });
    } finally {
        await app.quit();
    }
});
