// Turning an artboard's canvas into PNG or JPEG data URLs without holding the page's thread. The
// canvas's pixels go to a worker that encodes them on an off-screen canvas; where no worker can do
// that (an engine without OffscreenCanvas in workers, a worker that fails to start), the canvas is
// encoded with toBlob on the page, which Chromium does in slices between tasks.
//
// The pixels are read with getImageData and their buffer handed over, not copied: in WebKitGTK
// createImageBitmap of a canvas holds the page's thread about three times as long (measured: 84 ms
// against 31 ms at 2400 × 1350).
import type { EncodeFormat, EncodeReply, EncodeRequest, Encoded } from "./encode_protocol";
import { dataUrlOfBlob } from "../page/data_url";

export type { EncodeFormat, Encoded } from "./encode_protocol";

export const PNG: EncodeFormat = { type: "image/png" };
/** The quality of the JPEG pages of an exported PDF. */
export const PDF_JPEG: EncodeFormat = { type: "image/jpeg", quality: 0.94 };

interface Pending {
    resolve(results: Encoded[]): void;
    reject(error: Error): void;
}

let nextId = 1;
const pending = new Map<number, Pending>();
/** The worker once it said it can encode; null where it cannot (then the page encodes). */
let workerReady: Promise<Worker | null> | null = null;

function startWorker(): Promise<Worker | null> {
    if (workerReady) {
        return workerReady;
    }
    workerReady = new Promise((settle) => {
        if (typeof Worker !== "function") {
            settle(null);
            return;
        }
        let worker: Worker;
        try {
            worker = new Worker(new URL("./encode_worker.ts", import.meta.url), { type: "module" });
        } catch (error) {
            console.warn("export encoding stays on the page: no worker", error);
            settle(null);
            return;
        }
        worker.onmessage = (event: MessageEvent<EncodeReply>) => {
            const reply = event.data;
            if ("ready" in reply) {
                if (!reply.ready) {
                    worker.terminate();
                }
                settle(reply.ready ? worker : null);
                return;
            }
            const waiting = pending.get(reply.id);
            pending.delete(reply.id);
            if ("error" in reply) {
                waiting?.reject(new Error(reply.error));
            } else {
                waiting?.resolve(reply.results);
            }
        };
        worker.onerror = (event) => {
            event.preventDefault();
            console.warn("the export's encoding worker failed", event.message);
            worker.terminate();
            // Before it was ready the page takes over; after, what it held fails and the next
            // export starts a new one.
            settle(null);
            workerReady = null;
            const stranded = [...pending.values()];
            pending.clear();
            for (const waiting of stranded) {
                waiting.reject(new Error(`编码进程出错：${event.message || "未知错误"}`));
            }
        };
    });
    return workerReady;
}

/**
 * The canvas encoded in each of `formats`, in order. The canvas is the encoder's from the call on:
 * its pixels are let go (the canvas made 0 × 0) as soon as they have been read.
 */
export async function encodeCanvas(
    canvas: HTMLCanvasElement,
    formats: readonly EncodeFormat[],
): Promise<Encoded[]> {
    const worker = await startWorker();
    if (!worker) {
        try {
            return await encodeOnPage(canvas, formats);
        } finally {
            dropPixels(canvas);
        }
    }
    const { width, height } = canvas;
    const context = canvas.getContext("2d");
    if (!context) {
        throw new Error(`无法读取 ${width} × ${height} 像素的画布`);
    }
    const pixels = context.getImageData(0, 0, width, height).data.buffer;
    dropPixels(canvas);
    return new Promise<Encoded[]>((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const request: EncodeRequest = { id, width, height, pixels, formats: [...formats] };
        worker.postMessage(request, [pixels]);
    });
}

async function encodeOnPage(canvas: HTMLCanvasElement, formats: readonly EncodeFormat[]): Promise<Encoded[]> {
    const results: Encoded[] = [];
    for (const format of formats) {
        const blob = await new Promise<Blob | null>((resolve) => {
            canvas.toBlob(resolve, format.type, format.quality);
        });
        if (!blob || blob.size === 0) {
            throw new Error(`${canvas.width} × ${canvas.height} 像素的画布无法编码为 ${format.type}`);
        }
        results.push({ blob, dataUrl: await dataUrlOfBlob(blob) });
    }
    return results;
}

function dropPixels(canvas: HTMLCanvasElement): void {
    canvas.width = 0;
    canvas.height = 0;
}
