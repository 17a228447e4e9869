// The messages between the page and the export's encoding worker.

/** One encoding the worker makes of a bitmap: a media type and, for JPEG, the quality. */
export interface EncodeFormat {
    type: "image/png" | "image/jpeg";
    quality?: number;
}

/** A bitmap to encode: its pixels (RGBA, unpremultiplied, as getImageData gives them) handed over. */
export interface EncodeRequest {
    id: number;
    width: number;
    height: number;
    pixels: ArrayBuffer;
    formats: EncodeFormat[];
}

/** One encoded picture: its bytes, and the same as a data URL for the shell. */
export interface Encoded {
    blob: Blob;
    dataUrl: string;
}

/** The worker's first message says it runs and can encode; then one reply per request. */
export type EncodeReply =
    { ready: boolean } | { id: number; results: Encoded[] } | { id: number; error: string };
