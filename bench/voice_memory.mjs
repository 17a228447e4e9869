// What a two-minute voice note holds in the page's memory: recorded in Chromium from its fake
// microphone (a 48 kHz tone file) until the 120 s limit stops it. The JavaScript heap plus the typed
// arrays' backing stores (after a full collection) is read before the recording, just before the limit
// (the captured float blocks), and after the note stored its WAV data URL, each beside the size the
// recording itself calls for: 4 bytes per float sample, and the base64 text of the 16-bit WAV.
// Run: node bench/voice_memory.mjs (takes a little over two minutes).
/* global document, window -- the functions handed to page.evaluate run in the page */
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";

import { toneWav } from "../e2e/audio_tone.mjs";
import { boardWith } from "../e2e/browser/board_page.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH, WINDOW } from "../e2e/browser/harness.mjs";
import { BUILT_PAGE, startServer } from "../e2e/browser/serve.mjs";

const MB = 1024 * 1024;
const mb = (bytes) => `${(bytes / MB).toFixed(1)} MB`;

const folder = mkdtempSync(path.join(tmpdir(), "vistaloom-voice-bench-"));
const tone = path.join(folder, "tone.wav");
writeFileSync(tone, toneWav({ frequency: 440, rate: 48_000, seconds: 30 }));
const server = await startServer(BUILT_PAGE);
const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
        ...CHROMIUM_ARGS,
        "--use-fake-device-for-media-stream",
        "--use-fake-ui-for-media-stream",
        `--use-file-for-fake-audio-capture=${tone}`,
    ],
});
try {
    const context = await browser.newContext({ viewport: WINDOW, locale: "zh-CN" });
    await context.grantPermissions(["microphone"]);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const heap = async () => {
        await cdp.send("HeapProfiler.collectGarbage");
        // Typed arrays keep their samples outside the JavaScript heap, in backing stores.
        const usage = await cdp.send("Runtime.getHeapUsage");
        return usage.usedSize + (usage.backingStorageSize ?? Number.NaN);
    };
    const board = await boardWith(page, server.url, []);
    await page.click("#voiceTool");
    const centre = board.toWindow({ x: 500, y: 300 });
    await page.mouse.click(centre.x, centre.y);
    await page.waitForTimeout(1000);
    const before = await heap();
    const button = board.toWindow({ x: 422, y: 300 });
    await page.mouse.click(button.x, button.y);
    await page.waitForFunction(() => window.vistaloomEditor.voiceRecording !== null);
    await page.waitForTimeout(118_500);
    const during = await heap();
    const captured = await page.evaluate(() => {
        const record = window.vistaloomEditor.voiceRecording;
        return {
            samples: record.chunks.reduce((sum, chunk) => sum + chunk.length, 0),
            rate: record.sampleRate,
        };
    });
    await page.waitForFunction(() => window.vistaloomEditor.voiceRecording === null, undefined, {
        timeout: 10_000,
    });
    const toast = await page.evaluate(() => document.getElementById("appToast")?.textContent);
    // Let the preview's auto-save run, so what stays is what the board keeps.
    await page.waitForTimeout(3000);
    const after = await heap();
    const stored = await page.evaluate(() => {
        const note = window.vistaloomEditor.nodes.find((node) => node.type === "voice");
        return { chars: note.audioDataUrl.length, duration: note.audioDuration };
    });
    const samples = Math.floor(captured.rate * 120);
    const floats = samples * 4;
    const wav = 44 + samples * 2;
    console.log(`rate ${captured.rate} Hz; stopped at ${stored.duration} s with "${toast}"`);
    console.log(`heap before recording            ${mb(before)}`);
    console.log(
        `heap at ${(captured.samples / captured.rate).toFixed(1)} s of recording      ${mb(during)}  ` +
            `(+${mb(during - before)}; float blocks of 120 s: ${mb(floats)}, ratio ${((during - before) / floats).toFixed(2)})`,
    );
    console.log(
        `heap after the note was stored   ${mb(after)}  (+${mb(after - before)}; WAV ${mb(wav)}, ` +
            `its data URL ${mb(stored.chars)}, ratio to the data URL ${((after - before) / stored.chars).toFixed(2)})`,
    );
    await context.close();
} finally {
    await browser.close();
    await server.close();
    rmSync(folder, { recursive: true, force: true });
}
