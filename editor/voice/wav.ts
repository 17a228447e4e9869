// A recording as a mono 16-bit PCM WAV file, the form voice notes keep their sound in.

/** The bytes before the samples. */
export const WAV_HEADER_BYTES = 44;

/**
 * The captured blocks in order as one array, cut off after `maximum` samples.
 *
 * @example joinChunks([new Float32Array(4096), new Float32Array(4096)], 5000).length // 5000
 */
export function joinChunks(chunks: readonly Float32Array[], maximum: number): Float32Array {
    const limit = Math.max(0, Math.floor(maximum));
    let total = 0;
    for (const chunk of chunks) {
        total += chunk.length;
    }
    const joined = new Float32Array(Math.min(total, limit));
    let at = 0;
    for (const chunk of chunks) {
        if (at >= joined.length) {
            break;
        }
        const part = chunk.length <= joined.length - at ? chunk : chunk.subarray(0, joined.length - at);
        joined.set(part, at);
        at += part.length;
    }
    return joined;
}

/**
 * One float sample as a signed 16-bit integer: limited to −1 … 1, negative values scaled by 32768 and
 * the others by 32767, truncated toward zero; a value that is not a number is 0.
 */
export function sampleToInt16(value: number): number {
    if (Number.isNaN(value)) {
        return 0;
    }
    const limited = Math.max(-1, Math.min(1, value));
    // "|| 0" turns the -0 of a tiny negative sample into 0.
    return Math.trunc(limited < 0 ? limited * 32768 : limited * 32767) || 0;
}

function writeAscii(view: DataView, offset: number, text: string): void {
    for (let i = 0; i < text.length; i += 1) {
        view.setUint8(offset + i, text.charCodeAt(i));
    }
}

/** `samples` at `rate` samples per second as the bytes of a mono 16-bit PCM WAV file. */
export function encodeWav(samples: ArrayLike<number>, rate: number): Uint8Array {
    const dataBytes = samples.length * 2;
    const bytes = new Uint8Array(WAV_HEADER_BYTES + dataBytes);
    const view = new DataView(bytes.buffer);
    writeAscii(view, 0, "RIFF");
    view.setUint32(4, 36 + dataBytes, true);
    writeAscii(view, 8, "WAVE");
    writeAscii(view, 12, "fmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true); // PCM
    view.setUint16(22, 1, true); // one channel
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * 2, true);
    view.setUint16(32, 2, true);
    view.setUint16(34, 16, true);
    writeAscii(view, 36, "data");
    view.setUint32(40, dataBytes, true);
    for (let i = 0; i < samples.length; i += 1) {
        view.setInt16(WAV_HEADER_BYTES + i * 2, sampleToInt16(samples[i]!), true);
    }
    return bytes;
}

// A multiple of 3 just under 32 KiB: each slice encodes to whole base64 quanta, so the slices' texts
// join into the text of the whole without a binary string of the whole file in between, and no call
// passes more arguments than the engine allows.
const BASE64_SLICE = 32_766;

/** Standard base64 (with padding) of `bytes`. */
export function base64Of(bytes: Uint8Array): string {
    const parts: string[] = [];
    for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
        const slice = bytes.subarray(start, Math.min(bytes.length, start + BASE64_SLICE));
        parts.push(btoa(String.fromCharCode.apply(null, slice as unknown as number[])));
    }
    return parts.join("");
}

/** The recording as a "data:audio/wav;base64," data URL. */
export function wavDataUrl(samples: ArrayLike<number>, rate: number): string {
    return `data:audio/wav;base64,${base64Of(encodeWav(samples, rate))}`;
}
