// Sound for the voice-note suites: a tone written as a WAV file, the samples of a WAV file read back,
// and the frequency that dominates a stretch of samples (a radix-2 FFT with a Hann window).

/** Writes `seconds` of a `frequency` Hz sine at `rate` as a mono 16-bit PCM WAV file's bytes. */
export function toneWav({ frequency = 440, rate = 48_000, seconds = 10, amplitude = 0.5 } = {}) {
    const count = Math.round(rate * seconds);
    const bytes = Buffer.alloc(44 + count * 2);
    bytes.write("RIFF", 0, "ascii");
    bytes.writeUInt32LE(36 + count * 2, 4);
    bytes.write("WAVEfmt ", 8, "ascii");
    bytes.writeUInt32LE(16, 16);
    bytes.writeUInt16LE(1, 20);
    bytes.writeUInt16LE(1, 22);
    bytes.writeUInt32LE(rate, 24);
    bytes.writeUInt32LE(rate * 2, 28);
    bytes.writeUInt16LE(2, 32);
    bytes.writeUInt16LE(16, 34);
    bytes.write("data", 36, "ascii");
    bytes.writeUInt32LE(count * 2, 40);
    for (let i = 0; i < count; i += 1) {
        bytes.writeInt16LE(
            Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * frequency * i) / rate)),
            44 + i * 2,
        );
    }
    return bytes;
}

/** Reads a 16-bit PCM WAV file: its header fields and its first channel as floats. */
export function readWav(bytes) {
    const ascii = (at) => bytes.toString("ascii", at, at + 4);
    if (ascii(0) !== "RIFF" || ascii(8) !== "WAVE") {
        throw new Error("not a WAV file");
    }
    let at = 12;
    let format = null;
    while (at + 8 <= bytes.length) {
        const id = ascii(at);
        const size = bytes.readUInt32LE(at + 4);
        if (id === "fmt ") {
            format = {
                encoding: bytes.readUInt16LE(at + 8),
                channels: bytes.readUInt16LE(at + 10),
                rate: bytes.readUInt32LE(at + 12),
                bits: bytes.readUInt16LE(at + 22),
            };
        } else if (id === "data") {
            if (!format || format.bits !== 16) throw new Error("not 16-bit PCM");
            const frames = Math.floor(size / (2 * format.channels));
            const samples = new Float32Array(frames);
            for (let i = 0; i < frames; i += 1) {
                samples[i] = bytes.readInt16LE(at + 8 + i * 2 * format.channels) / 32768;
            }
            return { ...format, dataSize: size, riffSize: bytes.readUInt32LE(4), samples };
        }
        at += 8 + size + (size % 2);
    }
    throw new Error("no data in the WAV file");
}

/** The WAV file inside a "data:audio/wav;base64," URL. */
export function wavOfDataUrl(url) {
    const prefix = "data:audio/wav;base64,";
    if (typeof url !== "string" || !url.startsWith(prefix))
        throw new Error(`not a WAV data URL: ${String(url).slice(0, 40)}`);
    return readWav(Buffer.from(url.slice(prefix.length), "base64"));
}

function fft(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; i += 1) {
        let bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            [re[i], re[j]] = [re[j], re[i]];
            [im[i], im[j]] = [im[j], im[i]];
        }
    }
    for (let length = 2; length <= n; length <<= 1) {
        const angle = (-2 * Math.PI) / length;
        for (let start = 0; start < n; start += length) {
            for (let k = 0; k < length / 2; k += 1) {
                const wr = Math.cos(angle * k);
                const wi = Math.sin(angle * k);
                const a = start + k;
                const b = a + length / 2;
                const tr = re[b] * wr - im[b] * wi;
                const ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

/**
 * The frequency (Hz) with the most energy in the middle 2^k samples of `samples` (the largest power
 * of two that fits, at most 65,536), refined between its neighbouring bins; and how loud the stretch is.
 */
export function dominantFrequency(samples, rate) {
    let n = 1;
    while (n * 2 <= samples.length && n < 65_536) n *= 2;
    if (n < 1024) throw new Error(`too few samples for a frequency: ${samples.length}`);
    const start = Math.floor((samples.length - n) / 2);
    const re = new Float64Array(n);
    const im = new Float64Array(n);
    let squares = 0;
    for (let i = 0; i < n; i += 1) {
        const value = samples[start + i];
        squares += value * value;
        re[i] = value * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
    }
    fft(re, im);
    let best = 1;
    const power = (k) => re[k] * re[k] + im[k] * im[k];
    for (let k = 2; k < n / 2; k += 1) {
        if (power(k) > power(best)) best = k;
    }
    // A parabola through the peak and its neighbours (on the log power) finds the peak between bins.
    const [a, b, c] = [power(best - 1), power(best), power(best + 1)].map((p) => Math.log(p + 1e-30));
    const shift = (a - c) / (2 * (a - 2 * b + c));
    return {
        frequency: ((best + (Number.isFinite(shift) ? shift : 0)) * rate) / n,
        rms: Math.sqrt(squares / n),
    };
}

/**
 * The loudest `length` samples of `samples` (in steps of an eighth of `length`): what a listener that
 * ran longer than the sound heard while it played.
 */
export function loudestStretch(samples, length = 32_768) {
    if (samples.length <= length) return samples;
    const step = Math.max(1, Math.floor(length / 8));
    let best = 0;
    let bestEnergy = -1;
    for (let start = 0; start + length <= samples.length; start += step) {
        let energy = 0;
        for (let i = start; i < start + length; i += 4) energy += samples[i] * samples[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = start;
        }
    }
    return samples.subarray(best, best + length);
}

/**
 * The stretches of `samples` at `rate` longer than `longerThan` seconds where the sound is digital
 * silence (no sample beyond ±1 of 32768, what lost sound is filled with): how many, the longest and their
 * sum in seconds, and the silence the samples start with.
 */
export function silentStretches(samples, rate, longerThan = 0.02) {
    const quiet = 1.5 / 32768;
    const stretches = [];
    let start = -1;
    for (let i = 0; i <= samples.length; i += 1) {
        const silent = i < samples.length && Math.abs(samples[i]) <= quiet;
        if (silent && start < 0) start = i;
        if (!silent && start >= 0) {
            if ((i - start) / rate > longerThan) stretches.push([start, i]);
            start = -1;
        }
    }
    const seconds = (stretch) => (stretch[1] - stretch[0]) / rate;
    return {
        count: stretches.length,
        longest: Math.max(0, ...stretches.map(seconds)),
        total: stretches.reduce((sum, stretch) => sum + seconds(stretch), 0),
        leading: stretches[0]?.[0] === 0 ? seconds(stretches[0]) : 0,
    };
}
