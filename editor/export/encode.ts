// Turning an artboard's canvas into PNG or JPEG data URLs without holding the page's thread. The
// bitmap goes to a worker that encodes it on an off-screen canvas; where no worker can do that (an
// engine without OffscreenCanvas in workers, a worker that fails to start), the canvas is encoded
// with toBlob on the page, which Chromium does in slices between tasks.
import type { EncodeFormat, EncodeReply, EncodeRequest, Encoded } from "./encode_protocol";

export type { EncodeFormat, Encoded } from "./encode_protocol";

export const PNG: EncodeFormat = { type: "image/png" };
/** The quality of the JPEG pages of an exported PDF. */
export const PDF_JPEG: EncodeFormat = { type: "image/jpeg", quality: 0.94 };

interface Pending {
    resolve(results: Encoded[]): void;
    reject(error: Error): void;
    /** Encodes on the page instead, when the worker turns out not to work at all. */
    fallback(): void;
    /** Lets the page's copy of the bitmap go once the worker has answered. */
    done(): void;
}

let worker: Worker | null = null;
/** False once the worker failed to start or to run: every later encoding stays on the page. */
let workerUsable = typeof Worker === "function" && typeof OffscreenCanvas === "function";
let nextId = 1;
const pending = new Map<number, Pending>();

function startWorker(): Worker | null {
    if (worker || !workerUsable) {
        return worker;
    }
    try {
        worker = new Worker(new URL("./encode_worker.ts", import.meta.url), { type: "module" });
    } catch (error) {
        console.warn("export encoding stays on the page: no worker", error);
        workerUsable = false;
        return null;
    }
    worker.onmessage = (event: MessageEvent<EncodeReply>) => {
        const reply = event.data;
        const waiting = pending.get(reply.id);
        pending.delete(reply.id);
        if (!waiting) {
            return;
        }
        waiting.done();
        if ("error" in reply) {
            waiting.reject(new Error(reply.error));
        } else {
            waiting.resolve(reply.results);
        }
    };
    // A worker that cannot load or breaks: what it was given is encoded on the page.
    worker.onerror = (event) => {
        event.preventDefault();
        console.warn("export encoding stays on the page: the worker failed", event.message);
        workerUsable = false;
        worker?.terminate();
        worker = null;
        const stranded = [...pending.values()];
        pending.clear();
        for (const waiting of stranded) {
            waiting.fallback();
        }
    };
    return worker;
}

/**
 * The canvas encoded in each of `formats`, in order. The canvas is the encoder's from the call on:
 * its pixels are let go (the canvas made 0 × 0) as soon as they have been read.
 */
export async function encodeCanvas(
    canvas: HTMLCanvasElement,
    formats: readonly EncodeFormat[],
): Promise<Encoded[]> {
    const encoder = startWorker();
    if (!encoder) {
        try {
            return await encodeOnPage(canvas, formats);
        } finally {
            dropPixels(canvas);
        }
    }
    const bitmap = await createImageBitmap(canvas);
    dropPixels(canvas);
    // Kept until the worker has answered, in case it has to be encoded here after all.
    return new Promise<Encoded[]>((resolve, reject) => {
        const id = nextId++;
        pending.set(id, {
            resolve,
            reject,
            fallback: () => {
                encodeBitmapOnPage(bitmap, formats)
                    .then(resolve, reject)
                    .finally(() => bitmap.close());
            },
            done: () => bitmap.close(),
        });
        const request: EncodeRequest = { id, bitmap, formats: [...formats] };
        encoder.postMessage(request);
    });
}

async function encodeBitmapOnPage(bitmap: ImageBitmap, formats: readonly EncodeFormat[]): Promise<Encoded[]> {
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext("2d")?.drawImage(bitmap, 0, 0);
    try {
        return await encodeOnPage(canvas, formats);
    } finally {
        dropPixels(canvas);
    }
}

function dropPixels(canvas: HTMLCanvasElement): void {
    canvas.width = 0;
    canvas.height = 0;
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
        results.push({ blob, dataUrl: await dataUrlOf(blob) });
    }
    return results;
}

function dataUrlOf(blob: Blob): Promise<string> {
    return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
        reader.onerror = () => reject(reader.error ?? new Error("FileReader failed"));
        reader.readAsDataURL(blob);
    });
}
