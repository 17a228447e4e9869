// Voice notes recorded in the real app while a CPU burner keeps both cores busy, against parec on the
// same source: 20 recordings in a row (BENCH_RUNS) of 3 s each (BENCH_SECONDS) from a steady 440 Hz
// PulseAudio source, each with the samples the shell counted as lost, the digital silence in the stored
// WAV (stretches over 20 ms, and at the start), and its length against the time the card was red; parec
// over the same stretch of time is the baseline. BENCH_APP=<binary> measures another build of the app
// (one that records in the page shows no lost count: it has none to give); BENCH_LOAD=0 runs without the
// burner. Run under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/voice_capture.mjs
import { spawn } from "node:child_process";

import { silentStretches, wavOfDataUrl } from "../e2e/audio_tone.mjs";
import {
    appBinary,
    launchApp,
    makeHome,
    pollUntil,
    waitForOpenBoard,
    writeBoardFile,
} from "../e2e/desktop/harness.mjs";
import { SOURCE_RATE, startSoundServer } from "../e2e/desktop/sound_server.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 20);
const seconds = Number(process.env.BENCH_SECONDS ?? 3);
const binary = process.env.BENCH_APP || appBinary;
const loaded = process.env.BENCH_LOAD !== "0";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

const home = makeHome();
const sound = await startSoundServer(home);
const board = writeBoardFile(home.dir, "录音.vistaloom", "录音", { viewport: { x: 0, y: 0, zoom: 1 } });
const app = await launchApp({ home, args: [board], binary });
let burner = null;
const rows = [];
try {
    const { driver } = app;
    const read = (script) => driver.executeScript(script);
    await waitForOpenBoard(driver);
    const [left, top] = await read(
        `const r = document.getElementById("boardCanvas").getBoundingClientRect(); return [r.left, r.top];`,
    );
    const at = (x, y) => ({ x: Math.round(left + x), y: Math.round(top + y), origin: "viewport" });
    const click = (point) => driver.actions().move(point).press().release().perform();
    await driver.findElement({ id: "voiceTool" }).click();
    await click(at(500, 300));
    const button = at(422, 300);
    // The shell's running count of lost samples rides on its events; the press that stops a recording
    // is timed where the page sees it.
    await read(`
        window.__benchLost = null;
        window.__VISTALOOM__?.listen?.("voice_capture_progress", (event) => { window.__benchLost = event.payload.lostFrames; });
        window.addEventListener("pointerdown", () => {
            if (window.vistaloomEditor.voiceRecording) window.__stopPressAt = Date.now();
        }, { capture: true });`);
    if (loaded) {
        burner = spawn("stress-ng", ["--cpu", "2", "--quiet"], { stdio: "ignore" });
    }
    const reference = sound.listen("vistaloom_tone");
    await sleep(1000);
    const windows = [];
    for (let run = 0; run < runs; run += 1) {
        await read(`window.__benchLost = null; window.__stopPressAt = null;
                    window.vistaloomEditor.nodes.find((n) => n.type === "voice").audioDataUrl = null;`);
        const pressedAt = Date.now();
        await click(button);
        const redAt = await pollUntil(
            () => read("return window.vistaloomEditor.voiceRecording?.startedAt ?? null;"),
            {
                timeout: 30_000,
                message: "the card did not turn red",
            },
        );
        await sleep(seconds * 1000 - (Date.now() - redAt));
        await click(button);
        const url = await pollUntil(
            () => read(`return window.vistaloomEditor.nodes.find((n) => n.type === "voice").audioDataUrl;`),
            { timeout: 60_000, message: "the recording was not stored" },
        );
        const [stopAt, lost, toast] = await read(
            `return [window.__stopPressAt, window.__benchLost, document.getElementById("appToast")?.textContent ?? ""];`,
        );
        const wav = wavOfDataUrl(url);
        const silence = silentStretches(wav.samples, wav.rate);
        windows.push([redAt, stopAt]);
        rows.push({
            run: run + 1,
            toRed: (redAt - pressedAt) / 1000,
            red: (stopAt - redAt) / 1000,
            recorded: wav.samples.length / wav.rate,
            lost,
            silent: silence.total,
            leading: silence.leading,
            toast: toast.includes("丢失") ? toast : "",
        });
        await sleep(300);
    }
    const heard = await reference.stop();
    const position = (time) => heard.arrivals.findLast(([when]) => when <= time)?.[1] ?? 0;
    windows.forEach(([from, to], i) => {
        const parec = heard.subarray(position(from), position(to));
        rows[i].parec = parec.length / SOURCE_RATE;
        rows[i].parecSilent = silentStretches(parec, SOURCE_RATE).total;
    });
} finally {
    burner?.kill();
    await app.quit();
    await sound.stop();
}

const f = (value, digits = 3) => (typeof value === "number" ? value.toFixed(digits) : "n/a");
console.log(
    `voice capture: ${runs} recordings of ${seconds} s, ${loaded ? "stress-ng --cpu 2 running" : "no extra load"}, app ${binary}`,
);
console.log(
    "run  press→red s  red s  recorded s  parec s  lost samples  silent s (>20 ms)  leading s  parec silent s  toast",
);
for (const row of rows) {
    console.log(
        [
            String(row.run).padStart(3),
            f(row.toRed).padStart(11),
            f(row.red).padStart(6),
            f(row.recorded).padStart(11),
            f(row.parec).padStart(8),
            String(row.lost ?? "n/a").padStart(13),
            f(row.silent).padStart(18),
            f(row.leading).padStart(10),
            f(row.parecSilent).padStart(15),
            ` ${row.toast}`,
        ].join(" "),
    );
}
const sum = (key) => rows.reduce((total, row) => total + (row[key] ?? 0), 0);
const withSilence = rows.filter((row) => row.silent > 0).length;
const lengthError = Math.max(...rows.map((row) => Math.abs(row.recorded - row.red) / row.red));
console.log(
    `recordings with a silent stretch over 20 ms: ${withSilence} of ${rows.length} (parec over the same times: ${rows.filter((row) => row.parecSilent > 0).length}); ` +
        `silence ${f(sum("silent"))} s of ${f(sum("recorded"))} s recorded (parec ${f(sum("parecSilent"))} s); ` +
        `lost samples counted by the shell ${rows.some((row) => row.lost !== null) ? sum("lost") : "n/a"}; ` +
        `largest length error against the red time ${f(lengthError * 100, 1)} %`,
);
