// Data URLs, the form board contents take in the page and in board snapshots.

type Base64Decoder = (text: string) => Uint8Array<ArrayBuffer>;

/**
 * The bytes of a data URL. Base64 is decoded here rather than by fetching the URL: WebKit's fetch
 * of a data URL takes several times as long (measured: 89 ms for 5 MB, against 36 ms with atob).
 */
export async function blobOfDataUrl(dataUrl: string): Promise<Blob> {
    const comma = dataUrl.indexOf(",");
    const head = dataUrl.slice(5, comma);
    if (comma < 0 || !head.endsWith(";base64")) {
        return (await fetch(dataUrl)).blob();
    }
    const type = head.slice(0, head.indexOf(";"));
    const payload = dataUrl.slice(comma + 1);
    const fromBase64 = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;
    if (typeof fromBase64 === "function") {
        return new Blob([fromBase64(payload)], { type });
    }
    const text = atob(payload);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) {
        bytes[i] = text.charCodeAt(i);
    }
    return new Blob([bytes], { type });
}

/** The content of `blob` as a data URL of its media type. */
export function dataUrlOfBlob(blob: Blob): Promise<string> {
    return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
        reader.onerror = () => reject(reader.error ?? new Error("reading the content failed"));
        reader.readAsDataURL(blob);
    });
}
