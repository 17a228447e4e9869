// The JSON text of an export request, encoded as UTF-8 a piece at a time. Handed arguments, the bridge
// turns them into text and bytes in one go: for ten PNG files of 2400 × 1350 that is some 50 MB and
// held the page's thread for 384 ms in WebKitGTK, where TextEncoder manages only a few tens of MB/s
// on a busy machine. A slice of the text at a time, it never holds it for long. The bytes are the
// same JSON the bridge would have sent.

/** Characters of JSON text encoded in one task. */
const SLICE_CHARS = 1 << 20;

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** True for the first half of a UTF-16 surrogate pair, which must not be cut from its second. */
function isLeadingSurrogate(code: number): boolean {
    return code >= 0xd800 && code <= 0xdbff;
}

/**
 * The bytes of `{"<listKey>": [items…], <other fields>}` as JSON: each item stringified in a task of
 * its own and encoded `sliceChars` characters at a time, gathered into one buffer the bridge sends
 * as it is.
 */
export async function jsonBodyInPieces(
    listKey: string,
    items: readonly object[],
    others: Readonly<Record<string, unknown>>,
    sliceChars = SLICE_CHARS,
): Promise<Uint8Array<ArrayBuffer>> {
    const encoder = new TextEncoder();
    const pieces = [encoder.encode(`{${JSON.stringify(listKey)}:[`)];
    for (const [index, item] of items.entries()) {
        await nextTask();
        const text = (index > 0 ? "," : "") + JSON.stringify(item);
        for (let at = 0; at < text.length;) {
            let end = Math.min(text.length, at + sliceChars);
            if (end < text.length && isLeadingSurrogate(text.charCodeAt(end - 1))) {
                // Cut before the pair, or after it when the slice holds nothing else.
                end += end - at > 1 ? -1 : 1;
            }
            pieces.push(encoder.encode(text.slice(at, end)));
            at = end;
            if (at < text.length) {
                await nextTask();
            }
        }
    }
    const fields = Object.entries(others).map(
        ([key, value]) => `,${JSON.stringify(key)}:${JSON.stringify(value)}`,
    );
    pieces.push(encoder.encode(`]${fields.join("")}}`));
    await nextTask();
    const body = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
        body.set(piece, at);
        at += piece.length;
    }
    return body;
}
