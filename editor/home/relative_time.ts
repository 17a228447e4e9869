const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * How long ago a moment was, as the board cards show it: "刚刚", "5 分钟前", "3 小时前", "2 天前",
 * and from a week on the local date ("2025-03-07"). Empty for a missing time.
 */
export function relativeTime(time: number | null | undefined): string {
    if (!time) {
        return "";
    }
    const elapsed = Date.now() - time;
    if (elapsed < MINUTE) {
        return "刚刚";
    }
    if (elapsed < HOUR) {
        return `${Math.floor(elapsed / MINUTE)} 分钟前`;
    }
    if (elapsed < DAY) {
        return `${Math.floor(elapsed / HOUR)} 小时前`;
    }
    if (elapsed < 7 * DAY) {
        return `${Math.floor(elapsed / DAY)} 天前`;
    }
    const date = new Date(time);
    const month = String(date.getMonth() + 1).padStart(2, "0");
    const day = String(date.getDate()).padStart(2, "0");
    return `${date.getFullYear()}-${month}-${day}`;
}
