/**
 * A new id: the prefix, the time in milliseconds in base 36 and up to six base-36 digits of a
 * random fraction, joined by underscores ("text_m3x9q1k2_4f7a0z"). Ids are only ever compared.
 */
export function makeId(prefix: string, now: number = Date.now(), random: number = Math.random()): string {
    const fraction = random.toString(36);
    const point = fraction.indexOf(".");
    const digits = point < 0 ? "" : fraction.slice(point + 1, point + 7);
    return `${prefix}_${now.toString(36)}_${digits}`;
}
