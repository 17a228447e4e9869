// A PulseAudio server of the test's own, in the app's home (its runtime folder holds the socket), so
// the app captures and plays through GStreamer exactly as on a desktop. With `tone`, it has a null sink
// (where playback goes, with a monitor to listen to) and a default source that plays a steady 440 Hz
// sine; without, it has no device at all, as a machine without a microphone.
//
// The steady source is a sine played into a second null sink whose monitor is remapped into a source of
// its own: module-sine-source hands its sound over in blocks of two seconds, and a plain ".monitor" is
// not offered to every client as a microphone.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { pollUntil } from "./harness.mjs";

export const TONE_HZ = 440;
export const SOURCE_RATE = 48_000;

export async function startSoundServer(home, { tone = true } = {}) {
    // The server shares the app's runtime folder (where the app looks for its socket) but not its home:
    // quitting the app ends every process of that home, and the server outlives app runs.
    const env = { ...process.env, ...home.env, HOME: mkdtempSync(path.join(tmpdir(), "vistaloom-sound-")) };
    // Anonymous: the first client to start writes a cookie of its own into the home, which the server
    // (started before it) would then refuse to later clients.
    const modules = ["module-native-protocol-unix auth-anonymous=1"];
    if (tone) {
        modules.push(
            `module-null-sink sink_name=vistaloom_out rate=${SOURCE_RATE} channels=1`,
            `module-null-sink sink_name=vistaloom_mic rate=${SOURCE_RATE} channels=1`,
            `module-sine sink=vistaloom_mic frequency=${TONE_HZ}`,
            `module-remap-source source_name=vistaloom_tone master=vistaloom_mic.monitor rate=${SOURCE_RATE} channels=1`,
        );
    }
    const server = spawn(
        "pulseaudio",
        [
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--log-target=stderr",
            ...modules.map((module) => `--load=${module}`),
        ],
        { env, stdio: ["ignore", "ignore", "pipe"] },
    );
    let log = "";
    server.stderr.on("data", (chunk) => (log += chunk));
    const pactl = (...args) =>
        execFileSync("pactl", args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    await pollUntil(
        () => {
            if (server.exitCode !== null) throw new Error(`pulseaudio ended: ${log}`);
            try {
                pactl("info");
                return true;
            } catch {
                return false;
            }
        },
        { timeout: 15_000, interval: 100, message: `pulseaudio did not start: ${log}` },
    );
    if (tone) {
        pactl("set-default-source", "vistaloom_tone");
        pactl("set-default-sink", "vistaloom_out");
    }
    return {
        env,
        sources: () => pactl("list", "short", "sources"),
        /**
         * Starts listening to what the null sink plays (or to `device`); `stop()` answers the samples
         * heard, as floats at SOURCE_RATE, with `arrivals` (when each piece arrived, Date.now(), and the
         * samples heard by then).
         */
        listen(device = "vistaloom_out.monitor") {
            const arrivals = [];
            let heard = 0;
            const reader = spawn(
                "parec",
                [
                    `--device=${device}`,
                    "--latency-msec=20",
                    `--rate=${SOURCE_RATE}`,
                    "--channels=1",
                    "--format=s16le",
                    "--raw",
                ],
                { env, stdio: ["ignore", "pipe", "pipe"] },
            );
            const chunks = [];
            let errors = "";
            reader.stderr.on("data", (chunk) => (errors += chunk));
            reader.stdout.on("data", (chunk) => {
                chunks.push(chunk);
                heard += chunk.length / 2;
                arrivals.push([Date.now(), heard]);
            });
            return {
                async stop() {
                    reader.kill();
                    await new Promise((resolve) =>
                        reader.exitCode !== null || reader.signalCode !== null
                            ? resolve()
                            : reader.once("exit", resolve),
                    );
                    const bytes = Buffer.concat(chunks);
                    if (bytes.length === 0) {
                        throw new Error(
                            `nothing was heard from the sink's monitor: ${errors}; server ${server.exitCode ?? server.signalCode ?? "running"}: ${log.slice(-2000)}`,
                        );
                    }
                    const samples = new Float32Array(Math.floor(bytes.length / 2));
                    for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readInt16LE(i * 2) / 32768;
                    samples.arrivals = arrivals;
                    return samples;
                },
            };
        },
        async stop() {
            server.kill();
            await new Promise((resolve) =>
                server.exitCode !== null || server.signalCode !== null
                    ? resolve()
                    : server.once("exit", resolve),
            );
        },
    };
}
