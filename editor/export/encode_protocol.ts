// The messages between the page and the export's encoding worker.

/** One encoding the worker makes of a bitmap: a media type and, for JPEG, the quality. */
export interface EncodeFormat {
    type: "image/png" | "image/jpeg";
    quality?: number;
}

export interface EncodeRequest {
    id: number;
    bitmap: ImageBitmap;
    formats: EncodeFormat[];
}

/** One encoded picture: its bytes, and the same as a data URL for the shell. */
export interface Encoded {
    blob: Blob;
    dataUrl: string;
}

export type EncodeReply = { id: number; results: Encoded[] } | { id: number; error: string };
