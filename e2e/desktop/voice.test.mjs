// Voice notes in the real app with real sound: a PulseAudio server started here feeds a steady 440 Hz
// tone to the shell's capture (GStreamer), a note is recorded through the voice tool and its button,
// played back into the server's null sink, saved into the board file and played again after reopening.
// A note recorded while a CPU burner keeps both cores busy loses nothing against parec on the same
// source. A refused microphone leads to the settings offer, and a machine without a microphone says so.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { dominantFrequency, loudestStretch, silentStretches, wavOfDataUrl } from "../audio_tone.mjs";
import {
    appBinary,
    launchApp,
    makeHome,
    pollUntil,
    screenshotDir,
    waitForOpenBoard,
    writeBoardFile,
} from "./harness.mjs";
import { SOURCE_RATE, startSoundServer, TONE_HZ } from "./sound_server.mjs";

const read = (driver, script) => driver.executeScript(script);

/** The board point (x, y) at zoom 1 with the view at the origin, as a window point. */
async function windowPoint(driver, x, y) {
    const [left, top] = await read(
        driver,
        `const r = document.getElementById("boardCanvas").getBoundingClientRect(); return [r.left, r.top];`,
    );
    return { x: Math.round(left + x), y: Math.round(top + y), origin: "viewport" };
}

async function click(driver, point) {
    await driver.actions().move(point).press().release().perform();
}

/** Makes a voice note centred on board point (500, 300) with the voice tool; answers its button's point. */
async function makeVoiceNote(driver) {
    await driver.findElement({ id: "voiceTool" }).click();
    await click(driver, await windowPoint(driver, 500, 300));
    const box = await read(
        driver,
        `const n = window.vistaloomEditor.nodes.find((n) => n.type === "voice"); return n && [n.x, n.y, n.width, n.height];`,
    );
    assert.deepEqual(box, [400, 278, 200, 44]);
    return windowPoint(driver, 422, 300);
}

const voiceNote = (driver) =>
    read(
        driver,
        `const e = window.vistaloomEditor; const n = e.nodes.find((n) => n.type === "voice");
         return { audioDataUrl: n.audioDataUrl, audioDuration: n.audioDuration, waveform: n.waveform,
                  recording: e.voiceRecording ? e.voiceRecording.nodeId : null,
                  levels: e.voiceRecording ? e.voiceRecording.levels.length : 0,
                  playing: Boolean(e.voicePlayer && !e.voicePlayer.audio.paused),
                  toast: document.getElementById("appToast")?.textContent ?? "" };`,
    );

function savedBoard(file) {
    execFileSync("unzip", ["-tqq", file]);
    return JSON.parse(
        execFileSync("unzip", ["-p", file, "project.json"], { encoding: "utf8", maxBuffer: 1 << 28 }),
    );
}

/** Plays the note from its button while listening to the null sink; answers what was heard. */
async function playAndListen(driver, sound, button) {
    const listener = sound.listen();
    await click(driver, button);
    await pollUntil(async () => (await voiceNote(driver)).playing, {
        message: "the note did not start playing",
    });
    await pollUntil(async () => !(await voiceNote(driver)).playing, {
        timeout: 20_000,
        message: "the note did not finish playing",
    });
    return listener.stop();
}

test("a note recorded from the sound server's 440 Hz source stores that tone, plays it back, and is saved into the file", async () => {
    const home = makeHome();
    const sound = await startSoundServer(home);
    const board = writeBoardFile(home.dir, "语音.vistaloom", "语音", { viewport: { x: 0, y: 0, zoom: 1 } });
    let app = await launchApp({ home, args: [board] });
    try {
        let { driver } = app;
        await waitForOpenBoard(driver);
        const button = await makeVoiceNote(driver);
        await click(driver, button);
        await pollUntil(async () => (await voiceNote(driver)).levels > 3, {
            message: "no sound arrived from the microphone",
        });
        const started = Date.now();
        await new Promise((resolve) => setTimeout(resolve, 1500));
        writeFileSync(
            path.join(screenshotDir, "desktop-voice-recording.png"),
            await driver.takeScreenshot(),
            "base64",
        );
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, 3000 - (Date.now() - started))));
        await click(driver, button);

        const note = await voiceNote(driver);
        assert.equal(note.recording, null);
        const wav = wavOfDataUrl(note.audioDataUrl);
        assert.deepEqual([wav.encoding, wav.channels, wav.bits], [1, 1, 16]);
        // The shell records at the rate GStreamer settles on with the sound server (which resamples).
        assert.ok([44_100, SOURCE_RATE].includes(wav.rate), `the WAV's sample rate ${wav.rate}`);
        const seconds = wav.samples.length / wav.rate;
        assert.ok(seconds > 2.5 && seconds < 4.5, `recorded ${seconds} s`);
        assert.ok(Math.abs(note.audioDuration - seconds) < 1e-9);
        const recorded = dominantFrequency(wav.samples, wav.rate);
        assert.ok(Math.abs(recorded.frequency - TONE_HZ) <= 5, `recorded ${recorded.frequency} Hz`);
        assert.ok(recorded.rms > 0.05, `the recording is not silent (rms ${recorded.rms})`);
        assert.equal(note.waveform.length, 56);
        assert.equal(Math.max(...note.waveform), 1);
        writeFileSync(
            path.join(screenshotDir, "desktop-voice-recorded.png"),
            await driver.takeScreenshot(),
            "base64",
        );

        const heard = await playAndListen(driver, sound, button);
        const played = dominantFrequency(loudestStretch(heard), SOURCE_RATE);
        assert.ok(Math.abs(played.frequency - TONE_HZ) <= 5, `the sink heard ${played.frequency} Hz`);
        assert.ok(played.rms > 0.02, `the sink heard sound (rms ${played.rms})`);

        // The auto-save wrote the recording into the board file.
        const saved = await pollUntil(
            () => savedBoard(board).nodes.find((node) => node.type === "voice" && node.audioDataUrl) ?? null,
            { timeout: 20_000, interval: 250, message: "the recording was not saved into the file" },
        );
        assert.equal(saved.audioDataUrl, note.audioDataUrl);
        assert.deepEqual(saved.waveform, note.waveform);

        await app.quit();
        app = await launchApp({ home, args: [board] });
        driver = app.driver;
        await waitForOpenBoard(driver);
        assert.equal((await voiceNote(driver)).audioDataUrl, note.audioDataUrl);
        const heardAgain = await playAndListen(driver, sound, await windowPoint(driver, 422, 300));
        const again = dominantFrequency(loudestStretch(heardAgain), SOURCE_RATE);
        assert.ok(
            Math.abs(again.frequency - TONE_HZ) <= 5 && again.rms > 0.02,
            `after reopening the sink heard ${again.frequency} Hz at rms ${again.rms} in ${heardAgain.length} samples`,
        );
    } finally {
        await app.quit();
        await sound.stop();
    }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

test("a 5 s note recorded while both cores are busy has no silent stretch and the length of the time the card was red, as parec on the same source", async () => {
    const home = makeHome();
    const sound = await startSoundServer(home);
    const board = writeBoardFile(home.dir, "负载.vistaloom", "负载", { viewport: { x: 0, y: 0, zoom: 1 } });
    const app = await launchApp({ home, args: [board] });
    let burner = null;
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        const button = await makeVoiceNote(driver);
        burner = spawn("stress-ng", ["--cpu", "2", "--quiet"], { stdio: "ignore" });
        const reference = sound.listen("vistaloom_tone");
        await sleep(1000);
        // When the press that stops the recording reaches the page (the page's clock is the test's).
        await read(
            driver,
            `window.__stopPressAt = null;
             window.addEventListener("pointerdown", () => {
                 if (window.vistaloomEditor.voiceRecording) window.__stopPressAt = Date.now();
             }, { capture: true });`,
        );
        await click(driver, button);
        const redAt = await pollUntil(
            () => read(driver, "return window.vistaloomEditor.voiceRecording?.startedAt ?? null;"),
            { timeout: 30_000, message: "the card did not turn red" },
        );
        await sleep(5000 - (Date.now() - redAt));
        await click(driver, button);
        const note = await pollUntil(
            async () => {
                const seen = await voiceNote(driver);
                return seen.audioDataUrl ? seen : null;
            },
            { timeout: 30_000, message: "the recording was not stored" },
        );
        const stopAt = await read(driver, "return window.__stopPressAt;");
        const heard = await reference.stop();
        burner.kill();
        burner = null;

        const wav = wavOfDataUrl(note.audioDataUrl);
        const recorded = wav.samples.length / wav.rate;
        const red = (stopAt - redAt) / 1000;
        // parec's own pace over the same stretch: the source runs at its rate, so parec heard the window
        // as this many seconds of sound.
        const inWindow = (time) => heard.arrivals.findLast(([at]) => at <= time)?.[1] ?? 0;
        const parecSeconds = (inWindow(stopAt) - inWindow(redAt)) / SOURCE_RATE;
        const gaps = silentStretches(wav.samples, wav.rate);
        const parecGaps = silentStretches(heard, SOURCE_RATE);
        const report = `recorded ${recorded.toFixed(3)} s, red ${red.toFixed(3)} s, parec ${parecSeconds.toFixed(3)} s; silent stretches over 20 ms: recording ${gaps.count} (longest ${gaps.longest.toFixed(3)} s, leading ${gaps.leading.toFixed(3)} s), parec ${parecGaps.count}; toast "${note.toast}"`;
        console.log(report);
        assert.equal(parecGaps.count, 0, `the source itself was steady: ${report}`);
        assert.equal(gaps.count, 0, `no silent stretch over 20 ms, the start included: ${report}`);
        assert.ok(
            Math.abs(recorded - red) <= 0.02 * red,
            `the length of the time the card was red: ${report}`,
        );
        assert.ok(
            Math.abs(recorded - parecSeconds) <= 0.02 * parecSeconds + 0.05,
            `as long as parec heard: ${report}`,
        );
        assert.ok(!note.toast.includes("丢失"), report);
        const tone = dominantFrequency(wav.samples, wav.rate);
        assert.ok(Math.abs(tone.frequency - TONE_HZ) <= 5, `recorded ${tone.frequency} Hz`);
    } finally {
        burner?.kill();
        await app.quit();
        await sound.stop();
    }
});

test("a machine without a microphone says so instead of waiting", async () => {
    const home = makeHome();
    const sound = await startSoundServer(home, { tone: false });
    const board = writeBoardFile(home.dir, "无麦克风.vistaloom", "无麦克风", {
        viewport: { x: 0, y: 0, zoom: 1 },
    });
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        assert.equal(sound.sources().trim(), "");
        await click(driver, await makeVoiceNote(driver));
        const note = await pollUntil(
            async () => {
                const seen = await voiceNote(driver);
                return seen.toast ? seen : null;
            },
            { timeout: 15_000, message: "nothing was said about the missing microphone" },
        );
        assert.equal(note.toast, "没有找到可用的麦克风。");
        assert.deepEqual([note.recording, note.audioDataUrl], [null, null]);
    } finally {
        await app.quit();
        await sound.stop();
    }
});

test("a refused microphone offers the desktop's settings, and 打开设置 opens them", async () => {
    const home = makeHome();
    // The desktop's settings program, standing in for the real one: it writes down how it was started.
    const bin = path.join(home.dir, "bin");
    mkdirSync(bin);
    const launches = path.join(home.dir, "settings-launches.txt");
    const settings = path.join(bin, "gnome-control-center");
    writeFileSync(settings, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${launches}'\n`);
    chmodSync(settings, 0o755);
    home.env.PATH = `${bin}:${process.env.PATH}`;
    const sound = await startSoundServer(home);
    const board = writeBoardFile(home.dir, "拒绝.vistaloom", "拒绝", { viewport: { x: 0, y: 0, zoom: 1 } });
    const app = await launchApp({ home, args: ["--refuse-microphone", board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await click(driver, await makeVoiceNote(driver));
        await pollUntil(() => read(driver, `return !document.getElementById("confirmDialog").hidden;`), {
            message: "the settings offer was not shown",
        });
        assert.deepEqual(
            await read(
                driver,
                `return ["confirmTitle", "confirmMessage", "confirmOk"].map((id) => document.getElementById(id).textContent);`,
            ),
            [
                "需要麦克风权限",
                "录音便签需要麦克风权限。如果曾经拒绝过权限，不会再次弹出授权框，需要在桌面设置里打开。",
                "打开设置",
            ],
        );
        await driver.findElement({ id: "confirmOk" }).click();
        const started = await pollUntil(() => existsSync(launches) && readFileSync(launches, "utf8"), {
            message: "the settings were not opened",
        });
        assert.equal(started, "microphone\n");
        assert.equal((await voiceNote(driver)).recording, null);
    } finally {
        await app.quit();
        await sound.stop();
    }
});

test("only an automation run can refuse the microphone", () => {
    const run = spawnSync(appBinary, ["--refuse-microphone"], {
        encoding: "utf8",
        env: { ...process.env, ...makeHome().env },
    });
    assert.equal(run.status, 2);
    assert.equal(run.stderr, "--refuse-microphone needs --automation\n");
});
