import { bootRecord } from "./boot_record";

/**
 * Opens the board file at `path` on behalf of the shell (a file opened from the file manager or
 * passed on the command line). Boards cannot be opened yet, so the request is only recorded.
 */
export function requestOpenProject(path: string): void {
    bootRecord().openRequests.push(path);
}
