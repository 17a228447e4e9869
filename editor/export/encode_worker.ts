// Encodes artboard bitmaps away from the page's thread. WebKitGTK encodes a canvas synchronously on
// the calling thread (a 2400 × 1350 PNG holds it for most of a second), so the page only paints and
// hands the finished bitmap over; this worker turns it into files' bytes and data URLs.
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

async function encode({ id, bitmap, formats }: EncodeRequest): Promise<EncodeReply> {
    try {
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d");
        if (!context) {
            throw new Error(`无法为 ${bitmap.width} × ${bitmap.height} 像素的画布取得绘图上下文`);
        }
        context.drawImage(bitmap, 0, 0);
        const { width, height } = bitmap;
        bitmap.close();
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
        bitmap.close();
        return { id, error: error instanceof Error ? error.message : String(error) };
    }
}
