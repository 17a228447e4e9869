// The two values the page keeps in its local storage between runs. Storage can be refused (private
// modes, a full quota); the values are then only held in memory, and the refusal is logged.

/** The remembered workspace folder. */
export const WORKSPACE_PATH_KEY = "vistaloom.workspacePath";
/** The recent list, as JSON. */
export const RECENT_KEY = "vistaloom.recent";

export type SettingKey = typeof WORKSPACE_PATH_KEY | typeof RECENT_KEY;

/** The stored value, or null when there is none or storage cannot be read. */
export function readSetting(key: SettingKey): string | null {
    try {
        return localStorage.getItem(key);
    } catch (error) {
        console.warn(`reading ${key} failed`, error);
        return null;
    }
}

/** Stores a value (removes the key for null); answers false when storage refused it. */
export function writeSetting(key: SettingKey, value: string | null): boolean {
    try {
        if (value === null) {
            localStorage.removeItem(key);
        } else {
            localStorage.setItem(key, value);
        }
        return true;
    } catch (error) {
        console.warn(`storing ${key} failed`, error);
        return false;
    }
}
