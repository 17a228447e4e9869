// Export in the real window: Ctrl+E, the export dialog, the page's painting and encoding in WebKitGTK,
// the real bridge and the shell writing the files, checked with qpdf, pdfinfo and pdftoppm and by the
// pixels of the written files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";

import { exportBoard, LAYOUT, PROBES, quadrantPng } from "../export_board.mjs";
import { launchApp, makeHome, pollUntil, screenshotDir, waitForOpenBoard, writeFile } from "./harness.mjs";

const ARTBOARDS = [
    { name: "Cover", width: 1200, height: 675 },
    { name: "Side", width: 1000, height: 750 },
];

/** Decodes a PNG in the page and answers the pixels at `points` and the dark share of `box`. */
async function readPixels(driver, png, points, box) {
    return driver.executeAsyncScript(
        `const [base64, points, box, done] = arguments;
         const image = new Image();
         image.onload = () => {
             const canvas = document.createElement("canvas");
             canvas.width = image.naturalWidth;
             canvas.height = image.naturalHeight;
             const context = canvas.getContext("2d");
             context.drawImage(image, 0, 0);
             const colours = points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));
             const area = context.getImageData(box.x, box.y, box.width, box.height).data;
             let dark = 0;
             for (let i = 0; i < area.length; i += 4) if (area[i] + area[i + 1] + area[i + 2] < 150) dark += 1;
             done({ size: [image.naturalWidth, image.naturalHeight], colours, dark: dark / (area.length / 4) });
         };
         image.onerror = () => done({ error: "not a picture" });
         image.src = "data:image/png;base64," + base64;`,
        png.toString("base64"),
        points,
        box,
    );
}

/** Checks an artboard's bitmap at `scale` pixels per unit against the board; `tolerance` for JPEG. */
async function assertArtboardPixels(driver, png, artboard, scale, tolerance) {
    const text = LAYOUT.text;
    const read = await readPixels(
        driver,
        png,
        PROBES.map((probe) => [probe.x * scale, probe.y * scale]),
        { x: text.x * scale, y: text.y * scale, width: text.width * scale, height: text.height * scale },
    );
    assert.deepEqual(read.size, [artboard.width * scale, artboard.height * scale]);
    PROBES.forEach((probe, i) => {
        const got = read.colours[i];
        assert.ok(
            got.every((value, k) => Math.abs(value - probe.colour[k]) <= tolerance),
            `${artboard.name}, ${probe.what}: ${got} against ${probe.colour}`,
        );
    });
    // The three black squares cover a good part of the text box.
    assert.ok(read.dark > 0.15, `${artboard.name}, text: ${read.dark} of the text box is dark`);
}

async function exportWith(driver, format, scale) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys("e").keyUp(Key.CONTROL).perform();
    await pollUntil(() => driver.executeScript("return !document.getElementById('exportDialog').hidden"), {
        message: "Ctrl+E did not open the export dialog",
    });
    await driver.executeScript(
        `for (const [name, value] of arguments[0]) document.querySelector('input[name="' + name + '"][value="' + value + '"]').click();`,
        [
            ["exportFormat", format],
            ["exportScale", String(scale)],
        ],
    );
    if (format === "pdf") {
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(
            path.join(screenshotDir, "window-export-dialog.png"),
            Buffer.from(await driver.takeScreenshot(), "base64"),
        );
    }
    await driver.executeScript(`document.querySelector('#exportForm button[type="submit"]').click();`);
}

function waitForStatus(driver, word) {
    return pollUntil(
        async () => {
            const [text, title] = await driver.executeScript(
                "const pill = document.getElementById('saveState'); return [pill.textContent, pill.title];",
            );
            if (text === "失败") throw new Error(`the export failed: ${title}`);
            return text === word ? title : null;
        },
        { timeout: 120_000, message: `the status never read ${word}` },
    );
}

test("a PDF at 2× and PNG files at 4× of a board with a picture, text and a shape", async () => {
    const home = makeHome();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    const board = writeFile(
        home.dir,
        "Trip.vistaloom",
        JSON.stringify(exportBoard("Trip", ARTBOARDS, quadrantPng(400, 300))),
    );
    const app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`, board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await pollUntil(() =>
            driver.executeScript(
                "const p = window.vistaloomStats.pictureProgress(); return p.total === 2 && p.settled === 2;",
            ),
        );

        const pdf = path.join(home.dir, "out", "Trip.pdf");
        mkdirSync(path.dirname(pdf));
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(pdf)}\n`);
        await exportWith(driver, "pdf", 2);
        assert.equal(await waitForStatus(driver, "已导出"), "PDF 已写入本地");
        const shown = readFileSync(path.join(dialogs, "dialogs-shown"), "utf8")
            .trim()
            .split("\n")
            .map(JSON.parse);
        assert.deepEqual(shown.at(-1).dialog, {
            kind: "save",
            title: "导出 PDF",
            filters: [{ name: "PDF", extensions: ["pdf"] }],
            proposed_name: "Trip.pdf",
            // The board's folder.
            start_folder: home.dir,
        });
        assert.match(
            execFileSync("qpdf", ["--check", pdf], { encoding: "utf8" }),
            /No syntax or stream encoding errors/,
        );
        const info = execFileSync("pdfinfo", ["-f", "1", "-l", "2", pdf], { encoding: "utf8" });
        assert.match(info, /^Pages:\s+2$/m);
        assert.match(info, /^Page\s+1 size:\s+1200 x 675 pts/m);
        assert.match(info, /^Page\s+2 size:\s+1000 x 750 pts/m);
        const images = execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" });
        assert.match(images, /^\s+1\s+0 image\s+2400\s+1350\s+rgb\s+3\s+8\s+jpeg/m);
        // Page 1 drawn at 144 dpi is the 2× bitmap again.
        const rendered = mkdtempSync(path.join(home.dir, "pages-"));
        execFileSync("pdftoppm", [
            "-png",
            "-r",
            "144",
            "-f",
            "1",
            "-l",
            "1",
            pdf,
            path.join(rendered, "page"),
        ]);
        const page1 = readFileSync(path.join(rendered, readdirSync(rendered)[0]));
        writeFileSync(path.join(screenshotDir, "export-pdf-page1.png"), page1);
        await assertArtboardPixels(driver, page1, ARTBOARDS[0], 2, 14);

        const folder = path.join(home.dir, "pngs");
        mkdirSync(folder);
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(folder)}\n`);
        await exportWith(driver, "png", 4);
        assert.equal(await waitForStatus(driver, "已导出"), "已写入 2 个文件");
        assert.deepEqual(readdirSync(folder).sort(), ["Trip-Cover.png", "Trip-Side.png"]);
        for (const artboard of ARTBOARDS) {
            const png = readFileSync(path.join(folder, `Trip-${artboard.name}.png`));
            writeFileSync(path.join(screenshotDir, `export-${artboard.name}-4x.png`), png);
            await assertArtboardPixels(driver, png, artboard, 4, 3);
        }
        assert.ok(existsSync(pdf));
    } finally {
        await app.quit();
    }
});
