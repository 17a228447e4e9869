/** True for a plain record (an object that is not an array): how loosely read JSON is checked. */
export function isRecord(value: unknown): value is Record<string, unknown> {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}
