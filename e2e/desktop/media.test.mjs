import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { homeWithRecordingOpener, invoke, launchApp } from "./harness.mjs";

async function waitForFile(file, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (!existsSync(file)) {
        if (Date.now() > deadline) throw new Error(`${file} did not appear`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

test("pictures are read, a PDF is exported and an inline file is opened through the real bridge", async () => {
    const home = homeWithRecordingOpener();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    const app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`] });
    try {
        const { driver } = app;

        // Two pictures drawn by the page itself: a PNG to import, a JPEG page to export.
        const [png, jpeg] = await driver.executeScript(`
            const canvas = document.createElement("canvas");
            canvas.width = 320; canvas.height = 180;
            const context = canvas.getContext("2d");
            context.fillStyle = "#d00000"; context.fillRect(0, 0, 160, 180);
            context.fillStyle = "#0000d0"; context.fillRect(160, 0, 160, 180);
            return [canvas.toDataURL("image/png"), canvas.toDataURL("image/jpeg", 0.9)];`);
        const picture = path.join(home.dir, "红蓝.png");
        writeFileSync(picture, Buffer.from(png.split(",")[1], "base64"));

        assert.match((await invoke(driver, "read_file_data_url", { path: picture })).error, /^AUTH_REQUIRED/);
        // The page naming a file does not hand it over.
        assert.deepEqual(await invoke(driver, "describe_import_paths", { paths: [picture] }), { ok: [] });
        // The user does, by choosing it in a dialog (here: saving the picture there through the app).
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(picture)}\n`);
        assert.deepEqual(await invoke(driver, "save_asset_file", { name: "红蓝.png", dataUrl: png }), {
            ok: picture,
        });
        const described = await invoke(driver, "describe_import_paths", { paths: [home.dir, picture] });
        assert.deepEqual(described.ok, [
            {
                path: picture,
                name: "红蓝.png",
                mime_type: "image/png",
                size: statSync(picture).size,
                is_image: true,
            },
        ]);
        const read = await invoke(driver, "read_file_data_url", { path: picture });
        assert.equal(read.ok, png);
        // The answer is a picture the page can decode.
        const size = await driver.executeAsyncScript(
            `const [url, done] = arguments; const image = new Image();
             image.onload = () => done([image.naturalWidth, image.naturalHeight]); image.src = url;`,
            read.ok,
        );
        assert.deepEqual(size, [320, 180]);

        const pdf = path.join(home.dir, "导出.pdf");
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(pdf)}\n`);
        const page = {
            name: "Cover",
            jpegBase64: jpeg,
            width: 1200,
            height: 675,
            pixelWidth: 320,
            pixelHeight: 180,
        };
        const exported = await invoke(driver, "export_pdf", {
            artboards: [page, page],
            suggestedName: "Trip",
        });
        assert.deepEqual(exported, { ok: { written: [pdf] } });
        const shown = JSON.parse(
            readFileSync(path.join(dialogs, "dialogs-shown"), "utf8").trim().split("\n").at(-1),
        );
        assert.deepEqual(shown.dialog, {
            kind: "save",
            title: "导出 PDF",
            filters: [{ name: "PDF", extensions: ["pdf"] }],
            proposed_name: "Trip.pdf",
            // Nothing from the page and no pictures folder on this desktop: home.
            start_folder: home.dir,
        });
        assert.match(
            execFileSync("qpdf", ["--check", pdf], { encoding: "utf8" }),
            /No syntax or stream encoding errors/,
        );
        const info = execFileSync("pdfinfo", ["-f", "1", "-l", "2", pdf], { encoding: "utf8" }).replace(
            / +/g,
            " ",
        );
        assert.match(info, /Pages: 2/);
        assert.match(info, /Page 2 size: 1200 x 675 pts/);

        // An inline file goes to the private folder and is handed to the default application.
        const opened = await invoke(driver, "open_asset_externally", {
            name: "brief",
            dataUrl: `data:application/pdf;base64,${readFileSync(pdf).toString("base64")}`,
        });
        assert.deepEqual(opened, { ok: null });
        const folder = path.join(home.env.XDG_RUNTIME_DIR, "vistaloom-open");
        assert.equal(statSync(folder).mode & 0o777, 0o700);
        assert.deepEqual(readFileSync(path.join(folder, "brief.pdf")), readFileSync(pdf));
        const record = path.join(home.dir, "opened.txt");
        await waitForFile(record);
        assert.equal(readFileSync(record, "utf8").trim(), path.join(folder, "brief.pdf"));
    } finally {
        await app.quit();
    }
});
