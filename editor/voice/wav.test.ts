import { describe, expect, it } from "vitest";

import { base64Of, encodeWav, joinChunks, sampleToInt16, wavDataUrl } from "./wav";

function tone(count: number, rate: number, frequency = 440, amplitude = 0.5): Float32Array {
    return Float32Array.from(
        { length: count },
        (_, i) => amplitude * Math.sin((2 * Math.PI * frequency * i) / rate),
    );
}

describe("the WAV file of a recording", () => {
    it("writes the header fields for 3 s at 48 kHz, little-endian, with 2 bytes per sample", () => {
        const samples = tone(3 * 48_000, 48_000);
        const bytes = encodeWav(samples, 48_000);
        const view = new DataView(bytes.buffer);
        const ascii = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
        expect(bytes.length).toBe(44 + 2 * 144_000);
        expect({
            riff: ascii(0),
            riffSize: view.getUint32(4, true),
            wave: ascii(8),
            fmt: ascii(12),
            fmtSize: view.getUint32(16, true),
            format: view.getUint16(20, true),
            channels: view.getUint16(22, true),
            rate: view.getUint32(24, true),
            byteRate: view.getUint32(28, true),
            frame: view.getUint16(32, true),
            bits: view.getUint16(34, true),
            data: ascii(36),
            dataSize: view.getUint32(40, true),
        }).toEqual({
            riff: "RIFF",
            riffSize: 36 + 288_000,
            wave: "WAVE",
            fmt: "fmt ",
            fmtSize: 16,
            format: 1,
            channels: 1,
            rate: 48_000,
            byteRate: 96_000,
            frame: 2,
            bits: 16,
            data: "data",
            dataSize: 288_000,
        });
        // The samples follow as signed 16-bit integers.
        expect(view.getInt16(44 + 2 * 100, true)).toBe(sampleToInt16(samples[100]!));
    });

    it.each([
        [1.0, 32767],
        [-1.0, -32768],
        [0.5, 16383],
        [-0.5, -16384],
        [1.7, 32767],
        [-3, -32768],
        [0, 0],
        [-0, 0],
        [1e-9, 0],
        [Number.NaN, 0],
        [Number.POSITIVE_INFINITY, 32767],
        [Number.NEGATIVE_INFINITY, -32768],
    ])("writes the float sample %s as %s", (value, expected) => {
        expect(sampleToInt16(value)).toBe(expected);
        const bytes = encodeWav([value], 8000);
        expect(new DataView(bytes.buffer).getInt16(44, true)).toBe(expected);
    });

    it("writes an empty recording as a header with no data", () => {
        const view = new DataView(encodeWav([], 44_100).buffer);
        expect([view.byteLength, view.getUint32(4, true), view.getUint32(40, true)]).toEqual([44, 36, 0]);
    });

    it("makes a data URL whose base64 is the file's, across the slices it is converted in", () => {
        // 50,000 samples make 100,044 bytes: several slices and a padded end.
        const samples = tone(50_000, 48_000);
        const url = wavDataUrl(samples, 48_000);
        expect(url.startsWith("data:audio/wav;base64,")).toBe(true);
        const expected = Buffer.from(encodeWav(samples, 48_000)).toString("base64");
        expect(url.slice("data:audio/wav;base64,".length)).toBe(expected);
        for (const length of [0, 1, 2, 3, 32_766, 32_767, 65_533]) {
            const bytes = Uint8Array.from({ length }, (_, i) => (i * 37) % 256);
            expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
        }
    });
});

describe("joining the captured blocks", () => {
    it("keeps the blocks in order and cuts at the limit, inside a block", () => {
        const blocks = [Float32Array.of(1, 2, 3), Float32Array.of(4, 5), Float32Array.of(6, 7, 8)];
        expect(Array.from(joinChunks(blocks, 100))).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
        expect(Array.from(joinChunks(blocks, 4))).toEqual([1, 2, 3, 4]);
        expect(Array.from(joinChunks(blocks, 5))).toEqual([1, 2, 3, 4, 5]);
        expect(joinChunks([], 10).length).toBe(0);
        expect(joinChunks(blocks, 0).length).toBe(0);
    });

    it("holds at most ⌊R × 120⌋ samples of a recording that ran over, at a rate that does not divide evenly", () => {
        const rate = 44_100.5;
        const limit = Math.floor(rate * 120);
        const blocks = Array.from({ length: Math.ceil(limit / 4096) + 3 }, () =>
            new Float32Array(4096).fill(0.25),
        );
        const joined = joinChunks(blocks, limit);
        expect(joined.length).toBe(limit);
        expect(joined[limit - 1]).toBe(0.25);
    });
});
