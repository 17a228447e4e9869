// What export does without the desktop shell (the browser preview): PNG files become downloads, and
// a PDF is left to the browser's print dialog.
import { setStatus } from "../page/status";
import { errorText } from "../lifecycle/paths";
import { downloadNames } from "./names";

/** The pause between two downloads: browsers drop downloads started in the same moment. */
export const DOWNLOAD_PAUSE_MS = 80;
export const PRINT_CONTAINER_ID = "vistaloom-print-container";
export const PRINT_STYLE_ID = "vistaloom-print-style";
/** How long the print elements stay after the print dialog has returned. */
export const PRINT_CLEANUP_MS = 2000;

const delay = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/** Offers one file as a browser download. */
function offerDownload(content: Blob, fileName: string): void {
    const url = URL.createObjectURL(content);
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The download reads the URL after the click has returned.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** Offers the PNG files as downloads, one after another, named after the board and the artboards. */
export async function downloadPngs(
    files: ReadonlyArray<{ name: string; content: Blob }>,
    baseName: string,
): Promise<void> {
    const names = downloadNames(
        baseName,
        files.map((file) => file.name),
    );
    for (const [index, file] of files.entries()) {
        if (index > 0) {
            await delay(DOWNLOAD_PAUSE_MS);
        }
        offerDownload(file.content, names[index] ?? `${baseName}.png`);
    }
    setStatus("已导出", `已导出 ${files.length} 张 PNG`);
}

const PRINT_RULES = `@media print {
    @page { margin: 0; }
    body > :not(#${PRINT_CONTAINER_ID}) { display: none !important; }
    #${PRINT_CONTAINER_ID} { display: block !important; position: static; background: #fff; }
    .vistaloom-print-page {
        display: flex; align-items: center; justify-content: center;
        min-height: 100vh; margin: 0; padding: 0;
        break-after: page; page-break-after: always;
    }
    .vistaloom-print-page:last-child { break-after: auto; page-break-after: auto; }
    .vistaloom-print-page img { display: block; max-width: 100%; max-height: 100vh; }
}`;

/**
 * Puts the pages (PNG data URLs) into a container that only printing shows and opens the print
 * dialog, where the user can save them as a PDF. The container and its style go 2 seconds after the
 * dialog has returned, whether it worked or not.
 */
export function printFallback(pages: ReadonlyArray<{ name: string; png: string }>): Promise<void> {
    document.getElementById(PRINT_CONTAINER_ID)?.remove();
    document.getElementById(PRINT_STYLE_ID)?.remove();
    const container = document.createElement("div");
    container.id = PRINT_CONTAINER_ID;
    // Never shown on screen; the print rules show it on paper.
    container.style.display = "none";
    for (const page of pages) {
        const section = document.createElement("section");
        section.className = "vistaloom-print-page";
        const picture = document.createElement("img");
        picture.src = page.png;
        picture.alt = page.name;
        section.append(picture);
        container.append(section);
    }
    document.body.append(container);
    const style = document.createElement("style");
    style.id = PRINT_STYLE_ID;
    style.textContent = PRINT_RULES;
    document.head.append(style);
    setStatus("已导出", "正在打开打印对话框...（选择 PDF 保存）");

    return new Promise((resolve) => {
        setTimeout(() => {
            try {
                window.print();
            } catch (error) {
                setStatus("失败", `打印失败: ${errorText(error)}`);
            }
            setTimeout(() => {
                container.remove();
                style.remove();
                resolve();
            }, PRINT_CLEANUP_MS);
        }, 60);
    });
}
