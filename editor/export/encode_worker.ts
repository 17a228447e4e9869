// Encodes artboard bitmaps away from the page's thread. WebKitGTK encodes a canvas synchronously on
// the calling thread (a 2400 × 1350 PNG holds it for most of a second), so the page only paints and
// hands the pixels over; this worker turns them into files' bytes and data URLs.
import type { EncodeReply, EncodeRequest } from "./encode_protocol";

interface WorkerScope {
    onmessage: ((event: MessageEvent<EncodeRequest>) => void) | null;
    postMessage(message: EncodeReply): void;
}

// FileReaderSync exists only in workers, so the page's type library does not declare it.
declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
    void encode(event.data).then((reply) => scope.postMessage(reply));
};

async function encode({ id, width, height, pixels, formats }: EncodeRequest): Promise<EncodeReply> {
    try {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext("2d");
        if (!context) {
            throw new Error(`无法为 ${width} × ${height} 像素的画布取得绘图上下文`);
        }
        context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
        const results = [];
        for (const format of formats) {
            const blob = await canvas.convertToBlob(format);
            if (blob.size === 0) {
                throw new Error(`${width} × ${height} 像素的画布无法编码为 ${format.type}`);
            }
            results.push({ blob, dataUrl: new FileReaderSync().readAsDataURL(blob) });
        }
        return { id, results };
    } catch (error) {
        return { id, error: error instanceof Error ? error.message : String(error) };
    }
}

// Only an engine with off-screen canvases in workers can encode here; the page asks before using it.
scope.postMessage({ ready: typeof OffscreenCanvas === "function" && typeof FileReaderSync === "function" });
