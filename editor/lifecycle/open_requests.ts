import { bootRecord } from "./boot_record";
import { openProjectPath } from "./opening";

/**
 * Opens the board file at `path` on behalf of the shell (a file opened from the file manager or
 * passed on the command line). The request is also listed on the boot record, in order.
 */
export function requestOpenProject(path: string): Promise<boolean> {
    bootRecord().openRequests.push(path);
    return openProjectPath(path);
}
