// The JSON text of an export request, encoded as UTF-8 a piece at a time. Handed arguments, the bridge
// turns them into text and bytes in one go: for ten PNG files of 2400 × 1350 that is some 50 MB and
// held the page's thread for 384 ms in WebKitGTK; one artboard's record at a time it never holds it
// for long. The bytes are the same JSON the bridge would have sent.

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * The bytes of `{"<listKey>": [items…], <other fields>}` as JSON, each item stringified and encoded in
 * a task of its own, gathered into one buffer the bridge sends as it is.
 */
export async function jsonBodyInPieces(
    listKey: string,
    items: readonly object[],
    others: Readonly<Record<string, unknown>>,
): Promise<Uint8Array<ArrayBuffer>> {
    const encoder = new TextEncoder();
    const pieces = [encoder.encode(`{${JSON.stringify(listKey)}:[`)];
    for (const [index, item] of items.entries()) {
        await nextTask();
        pieces.push(encoder.encode((index > 0 ? "," : "") + JSON.stringify(item)));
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
