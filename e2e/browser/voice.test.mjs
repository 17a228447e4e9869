// Voice notes in Chromium with its fake capture device playing a 440 Hz tone file: a note is made with
// the voice tool, recorded for about 3 s from its button, and the stored WAV, waveform and cards are
// checked; the stored board keeps the recording.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";

import { dominantFrequency, toneWav, wavOfDataUrl } from "../audio_tone.mjs";
import { boardWith, readStoredBoard } from "./board_page.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH, saveScreenshot, WINDOW } from "./harness.mjs";
import { BUILT_PAGE, startServer } from "./serve.mjs";

let server;
let browser;
let folder;

before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "vistaloom-voice-"));
    const tone = path.join(folder, "tone-440.wav");
    writeFileSync(tone, toneWav({ frequency: 440, rate: 48_000, seconds: 20 }));
    server = await startServer(BUILT_PAGE);
    browser = await chromium.launch({
        executablePath: CHROMIUM_PATH,
        headless: true,
        args: [
            ...CHROMIUM_ARGS,
            "--use-fake-device-for-media-stream",
            "--use-fake-ui-for-media-stream",
            `--use-file-for-fake-audio-capture=${tone}`,
            "--autoplay-policy=no-user-gesture-required",
        ],
    });
});

after(async () => {
    await browser?.close();
    await server?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
});

const voiceState = (page) =>
    page.evaluate(() => {
        const editor = window.vistaloomEditor;
        const note = editor.nodes.find((node) => node.type === "voice");
        return {
            note: note && {
                id: note.id,
                box: [note.x, note.y, note.width, note.height],
                audioDataUrl: note.audioDataUrl,
                audioDuration: note.audioDuration,
                waveform: note.waveform,
            },
            recording: editor.voiceRecording?.nodeId ?? null,
            playing: editor.voicePlayer ? !editor.voicePlayer.audio.paused : false,
            history: editor.history.length,
        };
    });

test("a note recorded from the fake microphone stores ~3 s of the 440 Hz tone as a WAV with its waveform", async () => {
    const context = await browser.newContext({ viewport: WINDOW, locale: "zh-CN" });
    await context.grantPermissions(["microphone"]);
    const page = await context.newPage();
    const board = await boardWith(page, server.url, []);
    await page.click("#voiceTool");
    const centre = board.toWindow({ x: 500, y: 300 });
    await page.mouse.click(centre.x, centre.y);
    let state = await voiceState(page);
    assert.deepEqual(state.note.box, [400, 278, 200, 44]);
    assert.equal(state.history, 1);

    const button = board.toWindow({ x: 400 + 22, y: 278 + 22 });
    await page.mouse.click(button.x, button.y);
    await page.waitForFunction(() => window.vistaloomEditor.voiceRecording?.levels.length > 5);
    const started = Date.now();
    await page.waitForTimeout(1500);
    await saveScreenshot(page, "voice-recording.png");
    // The recording card: the red stop button and the clock counting down from 02:00.
    const recordingPixel = await canvasPixel(page, board.toWindow({ x: 422, y: 300 }));
    assert.deepEqual(
        recordingPixel.slice(0, 3),
        [255, 255, 255],
        "the stop square is white on the red button",
    );
    const buttonEdge = await canvasPixel(page, board.toWindow({ x: 422 - 9, y: 300 }));
    assert.deepEqual(buttonEdge.slice(0, 3), [255, 50, 46]);
    await page.waitForTimeout(Math.max(0, 3000 - (Date.now() - started)));
    await page.mouse.click(button.x, button.y);

    state = await voiceState(page);
    assert.equal(state.recording, null);
    assert.equal(state.history, 2, "the recording is one undo step");
    const wav = wavOfDataUrl(state.note.audioDataUrl);
    // Chromium tells the microphone's rate (the tone file's), and the note is recorded at it.
    assert.deepEqual([wav.encoding, wav.channels, wav.bits, wav.rate], [1, 1, 16, 48_000]);
    assert.equal(wav.dataSize, 2 * wav.samples.length);
    assert.equal(wav.riffSize, 36 + wav.dataSize);
    const seconds = wav.samples.length / wav.rate;
    assert.ok(seconds > 2.5 && seconds < 4.5, `recorded ${seconds} s`);
    assert.ok(Math.abs(state.note.audioDuration - seconds) < 1e-9);
    const { frequency, rms } = dominantFrequency(wav.samples, wav.rate);
    assert.ok(Math.abs(frequency - 440) <= 5, `dominant frequency ${frequency} Hz`);
    // The browser's voice processing (gain control, noise suppression) changes the level, not the pitch.
    assert.ok(rms > 0.02, `the tone is heard (rms ${rms})`);
    assert.equal(state.note.waveform.length, 56);
    assert.equal(Math.max(...state.note.waveform), 1);
    assert.ok(Math.min(...state.note.waveform) >= 0.08);

    // The recorded card: the lime fill and the length on the clock.
    const cardFill = await canvasPixel(page, board.toWindow({ x: 590, y: 284 }));
    assert.deepEqual(cardFill.slice(0, 3), [207, 255, 46]);
    await saveScreenshot(page, "voice-recorded.png");

    // The preview stores the recording with the board.
    let storedNote;
    for (const deadline = Date.now() + 20_000; !storedNote?.audioDataUrl && Date.now() < deadline;) {
        await page.waitForTimeout(200);
        storedNote = (await page.evaluate(readStoredBoard))?.nodes.find((node) => node.type === "voice");
    }
    assert.equal(storedNote.audioDataUrl, state.note.audioDataUrl);
    assert.deepEqual(storedNote.waveform, state.note.waveform);

    // A press plays it; the card shows pause bars while it plays.
    await page.mouse.click(button.x, button.y);
    await page.waitForFunction(() => window.vistaloomEditor.voicePlayer?.audio.currentTime > 0.2);
    assert.equal((await voiceState(page)).playing, true);
    await page.mouse.click(button.x, button.y);
    assert.equal((await voiceState(page)).playing, false);
    await context.close();
});

async function canvasPixel(page, point) {
    return page.evaluate(({ x, y }) => {
        const canvas = document.getElementById("boardCanvas");
        const rect = canvas.getBoundingClientRect();
        const scale = canvas.width / rect.width;
        const data = canvas
            .getContext("2d")
            .getImageData(Math.round((x - rect.left) * scale), Math.round((y - rect.top) * scale), 1, 1).data;
        return [...data];
    }, point);
}
