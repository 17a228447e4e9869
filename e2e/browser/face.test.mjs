// The editor's face: the markup and styles of the canvas view and the home view. These tests check
// what the rest of the page relies on (ids, texts, tooltips, the order of choices, the state classes
// that show and hide things) and what a person would see go wrong (controls that overlap or are cut
// off at the smallest window, Chinese text drawn as empty boxes). They also save pictures of both
// views for a person to look at.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
    addSampleCards,
    cjkEmWidths,
    layoutProblems,
    measureCanvasView,
    openCanvasView,
} from "../face_fixture.mjs";
import { saveScreenshot, startSuite, waitForBoot } from "./harness.mjs";

/** The smallest window the desktop shell allows. */
const MIN_WINDOW = { width: 960, height: 640 };

const PALETTE = ["#111827", "#FFFFFF", "#78B0F0", "#F09090", "#F0C078", "#F0D878", "#88D898", "#C8A0E0"];
const FONT_STACKS = {
    黑体: '"Source Han Sans SC", "Noto Sans CJK SC", "PingFang SC", "Microsoft YaHei", "Heiti SC", sans-serif',
    宋体: '"Source Han Serif SC", "Noto Serif CJK SC", "Songti SC", "STSong", serif',
    圆体: '"Yuanti SC", "Hiragino Maru Gothic ProN", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif',
};

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

async function openEditor(viewport) {
    const page = await suite.newPage();
    if (viewport) {
        await page.setViewportSize(viewport);
    }
    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");
    await page.evaluate(() => document.fonts.ready);
    return page;
}

/** Switches the page's views the way the project flow does: through the root's `view` attribute. */
/** Switches the view and waits until it has been painted, so that layout and font queries see it. */
function setView(page, view) {
    return page.evaluate((next) => {
        document.getElementById("app").dataset.view = next;
        return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    }, view);
}

test("every control is in the markup once, with its own text, tooltip and order of choices", async () => {
    const page = await openEditor();
    const found = await page.evaluate(() => {
        const text = (element) => element?.textContent.replace(/\s+/g, " ").trim() ?? null;
        const one = (selector) => {
            const all = document.querySelectorAll(selector);
            return all.length === 1 ? all[0] : null;
        };
        const describe = (selector) => {
            const element = one(selector);
            return element
                ? { text: text(element), title: element.getAttribute("title") }
                : "missing or repeated";
        };
        const list = (selector, read) => [...document.querySelectorAll(selector)].map(read);
        const ids = list("[id]", (element) => element.id);
        const emptyHint = one("#artboardEmpty");
        return {
            duplicateIds: ids.filter((id, index) => ids.indexOf(id) !== index),
            controls: Object.fromEntries(
                [
                    "#boardCanvas",
                    "#goHome",
                    "#projectName",
                    "#projectPathHint",
                    "#saveState",
                    "#revealInFinder",
                    "#exportPdf",
                    "#artboardTool",
                    "#artboardToolLabel",
                    "[data-tool='text']",
                    "[data-tool='shape']",
                    "[data-tool='voice']",
                    "#sidePanel h2",
                    "#lockAllArtboards",
                    "#unlockAllArtboards",
                    "#artboardList",
                    "#selectionInfo",
                    "#sidePanelToggle",
                    "#arrangeFab",
                    "#zoomLabel",
                    "button[title='全部显示']",
                    "button[title='缩小']",
                    "button[title='放大']",
                    "#textEditor",
                    "[data-text-weight]",
                    "[data-text-italic]",
                    "[data-text-underline]",
                    "#textColorTrigger",
                    "#textColorPreview",
                    "[data-shape-style='fill']",
                    "[data-shape-style='stroke']",
                    "#fillPreview",
                    "#strokePreview",
                    "#fileActions",
                    "#dropHint",
                    "#exportDialog",
                    "#exportForm h2",
                    "#exportHint",
                    "#exportCancel",
                    "#exportForm [type='submit']",
                    "#confirmDialog",
                    "#confirmForm",
                    "#confirmTitle",
                    "#confirmMessage",
                    "#confirmCancel",
                    "#confirmOk",
                    "#homeProjectsSection h2",
                    "#homeChooseWorkspace",
                    "#homeWorkspacePath",
                    "#homeProjectsGrid",
                    "#homeProjectsEmpty",
                ].map((selector) => [selector, describe(selector)]),
            ),
            emptyHint:
                emptyHint &&
                [...emptyHint.childNodes]
                    .map((node) => (node.nodeName === "BR" ? "\n" : text(node)))
                    .join(""),
            classes: list(
                "#saveState, #fileActions, #dropHint, #exportDialog, #exportForm, #confirmDialog, #exportForm [type='submit']",
                (element) => `${element.id || element.type}: ${element.className}`,
            ),
            confirmOkIsSubmit: one("#confirmOk")?.type,
            artboardPresetMenuTarget: one("#artboardPresetMenu")?.hasAttribute("data-artboard-id"),
            toolPresets: list(
                "#artboardToolPresetMenu [data-tool-preset]",
                (button) => button.dataset.toolPreset,
            ),
            artboardPresets: list("#artboardPresetMenu [data-preset]", (button) => button.dataset.preset),
            textAlign: list(
                "#textInspector [data-text-align]",
                (button) => `${button.dataset.textAlign} ${button.title}`,
            ),
            fonts: list("#textFontSelect option", (option) => [text(option), option.value]),
            fontTitle: one("#textFontSelect")?.closest("[title]")?.title,
            sizes: list("#textSizeSelect option", (option) => option.value),
            sizeShown: one("#textSizeSelect")?.value,
            sizeTitle: one("#textSizeSelect")?.closest("[title]")?.title,
            textSwatches: list(
                ".text-color-pop .mini-palette .swatch",
                (swatch) => `${swatch.dataset.color} ${swatch.title}`,
            ),
            customTextColor: [
                one("#customTextColor")?.value,
                one("#customTextColor")?.closest(".swatch")?.title,
            ],
            shapeSwatches: list(
                "#shapeColorRow button.swatch",
                (swatch) => `${swatch.dataset.color} ${swatch.title}`,
            ),
            customStroke: [one("#customStroke")?.value, one("#customStroke")?.closest(".swatch")?.title],
            shapes: list("#shapePalette [data-shape]", (button) => `${button.dataset.shape} ${button.title}`),
            layouts: list(
                "#selectionToolbar [data-selection-layout]",
                (button) => `${button.dataset.selectionLayout} ${text(button)}`,
            ),
            fileActions: list(
                "#fileActions [data-file-action]",
                (button) => `${button.dataset.fileAction} ${text(button)}`,
            ),
            exportChoices: list(
                "#exportForm input[type='radio']",
                (input) =>
                    `${input.name}=${input.value}${input.checked ? " checked" : ""} ${text(input.closest("label"))}`,
            ),
            exportRows: list("#exportForm legend", text),
            templates: list(".template-card", (card) => `${card.dataset.template} ${text(card)}`),
        };
    });

    assert.deepEqual(found.duplicateIds, []);
    assert.deepEqual(found.controls, {
        "#boardCanvas": { text: "", title: null },
        "#goHome": { text: "", title: "回到首页" },
        "#projectName": { text: "未命名情绪板", title: "点击重命名 · Ctrl+S 保存为本地文件" },
        "#projectPathHint": { text: "", title: null },
        "#saveState": { text: "已自动保存", title: "已自动保存" },
        "#revealInFinder": { text: "", title: "在文件管理器中显示" },
        "#exportPdf": { text: "导出", title: "导出 PDF (Ctrl+E)" },
        "#artboardTool": { text: "16:9", title: "添加画板" },
        "#artboardToolLabel": { text: "16:9", title: null },
        "[data-tool='text']": { text: "", title: "文字 (T)" },
        "[data-tool='shape']": { text: "", title: "形状 (S)" },
        "[data-tool='voice']": { text: "", title: "语音便签（最长 2 分钟）" },
        "#sidePanel h2": { text: "画板", title: null },
        "#lockAllArtboards": { text: "全部锁定", title: null },
        "#unlockAllArtboards": { text: "全部解锁", title: null },
        "#artboardList": { text: "", title: null },
        "#selectionInfo": { text: "点击画布开始整理参考图", title: null },
        "#sidePanelToggle": { text: "画板", title: "画板列表 (B)" },
        "#arrangeFab": { text: "整理画板", title: "把画板自动排成网格" },
        "#zoomLabel": { text: "68%", title: null },
        "button[title='全部显示']": { text: "", title: "全部显示" },
        "button[title='缩小']": { text: "", title: "缩小" },
        "button[title='放大']": { text: "", title: "放大" },
        "#textEditor": { text: "", title: null },
        "[data-text-weight]": { text: "B", title: "加粗" },
        "[data-text-italic]": { text: "I", title: "斜体" },
        "[data-text-underline]": { text: "U", title: "下划线" },
        "#textColorTrigger": { text: "", title: "文字颜色" },
        "#textColorPreview": { text: "", title: null },
        "[data-shape-style='fill']": { text: "实心", title: "实心" },
        "[data-shape-style='stroke']": { text: "描边", title: "描边" },
        "#fillPreview": { text: "", title: null },
        "#strokePreview": { text: "", title: null },
        "#fileActions": { text: "打开 保存", title: null },
        "#dropHint": { text: "松开放进画布", title: null },
        "#exportDialog": { text: "导出 格式 PNG PDF 倍率 1× 2× 高清 4× 印刷 取消 导出", title: null },
        "#exportForm h2": { text: "导出", title: null },
        "#exportHint": { text: "", title: null },
        "#exportCancel": { text: "取消", title: null },
        "#exportForm [type='submit']": { text: "导出", title: null },
        "#confirmDialog": { text: "确认操作 取消 确定", title: null },
        "#confirmForm": { text: "确认操作 取消 确定", title: null },
        "#confirmTitle": { text: "确认操作", title: null },
        "#confirmMessage": { text: "", title: null },
        "#confirmCancel": { text: "取消", title: null },
        "#confirmOk": { text: "确定", title: null },
        "#homeProjectsSection h2": { text: "我的情绪板", title: null },
        // The browser preview's boot has filled the workspace line and disabled the folder button.
        "#homeChooseWorkspace": { text: "设置文件夹", title: "需要桌面版" },
        "#homeWorkspacePath": {
            text: "浏览器预览不能写本地文件 · 用桌面版（scripts/run.sh 启动）可以把新建情绪板自动保存到指定文件夹。",
            title: null,
        },
        "#homeProjectsGrid": { text: "", title: null },
        "#homeProjectsEmpty": { text: "还没有情绪板。挑一个上方模板开始。", title: null },
    });
    assert.equal(found.emptyHint, "还没有画板。\n想要做正式排版时，从左侧工具栏加一个就行。");
    assert.deepEqual(found.classes, [
        "saveState: save-pill",
        "fileActions: file-actions",
        "dropHint: drop-hint",
        "exportDialog: modal-backdrop",
        "exportForm: modal-card export-card",
        "submit: button is-primary",
        "confirmDialog: modal-backdrop",
    ]);
    assert.equal(found.confirmOkIsSubmit, "submit");
    assert.equal(found.artboardPresetMenuTarget, true);
    assert.deepEqual(found.toolPresets, ["16:9", "9:16", "4:3", "3:4"]);
    assert.deepEqual(found.artboardPresets, ["16:9", "4:3", "3:4", "9:16"]);
    assert.deepEqual(found.textAlign, ["left 左对齐", "center 居中", "right 右对齐"]);
    assert.deepEqual(found.fonts, Object.entries(FONT_STACKS));
    assert.equal(found.fontTitle, "字体");
    assert.deepEqual(found.sizes, ["12", "14", "18", "24", "32", "48", "64", "96"]);
    assert.equal(found.sizeShown, "32");
    assert.equal(found.sizeTitle, "字号");
    assert.deepEqual(
        found.textSwatches,
        PALETTE.map((colour) => `${colour} ${colour}`),
    );
    assert.deepEqual(found.customTextColor, ["#111827", "自定义文字颜色"]);
    assert.deepEqual(found.shapeSwatches, ["none 无", ...PALETTE.map((colour) => `${colour} ${colour}`)]);
    assert.deepEqual(found.customStroke, ["#111827", "自定义颜色"]);
    assert.deepEqual(found.shapes, [
        "rect 矩形",
        "roundRect 圆角矩形",
        "ellipse 圆形",
        "triangle 三角形",
        "diamond 菱形",
        "star 星形",
        "line 直线",
        "arrow 线段箭头",
        "solidArrow 实体箭头",
    ]);
    assert.deepEqual(found.layouts, [
        "horizontal 水平排列",
        "vertical 垂直排列",
        "grid 宫格排列",
        "canvas 画布式拼贴",
    ]);
    assert.deepEqual(found.fileActions, ["open 打开", "save 保存"]);
    assert.deepEqual(found.exportChoices, [
        "exportFormat=png checked PNG",
        "exportFormat=pdf PDF",
        "exportScale=1 1×",
        "exportScale=2 checked 2× 高清",
        "exportScale=4 4× 印刷",
    ]);
    assert.deepEqual(found.exportRows, ["格式", "倍率"]);
    assert.deepEqual(found.templates, [
        "blank 空白画布 先丢图，后整理",
        "16:9 含横版 16:9 演示 · 网页",
        "9:16 含竖版 9:16 手机 · 海报",
        "4:3 含横版 4:3 画册 · 提案",
        "3:4 含竖版 3:4 作品集 · 印刷",
    ]);
});

/** Controls of the canvas view that are shown as soon as the view is entered. */
const CANVAS_CONTROLS = [
    "#goHome",
    "#projectName",
    "#saveState",
    "#exportPdf",
    "#toolRail",
    "#sidePanelToggle",
    "#viewTools",
];

/** Everything that waits for a selection, a press, a drag or a dialog, each with what shows it. */
const SHOWN_ON_DEMAND = [
    ["#revealInFinder", "unhide"],
    ["#projectPathHint", "unhide"],
    ["#arrangeFab", "unhide"],
    ["#fileActions", "unhide"],
    ["#textEditor", "unhide"],
    ["#exportDialog", "unhide"],
    ["#confirmDialog", "unhide"],
    ["#sidePanel", "is-open"],
    ["#textInspector", "is-open"],
    ["#shapeInspector", "is-open"],
    ["#selectionToolbar", "is-open"],
    ["#shapePalette", "is-open"],
    ["#artboardToolPresetMenu", "is-open"],
    ["#artboardPresetMenu", "is-open"],
    ["#dropHint", "is-visible"],
];

function visibility(page, selectors) {
    return Promise.all(
        selectors.map(async (selector) => [selector, await page.locator(selector).isVisible()]),
    );
}

test("each view shows only its own controls, and the rest waits for its state class", async () => {
    const page = await openEditor();
    const onDemand = SHOWN_ON_DEMAND.map(([selector]) => selector);
    const homeShows = [["#homeView", true], ...CANVAS_CONTROLS.map((selector) => [selector, false])];

    assert.deepEqual(await visibility(page, ["#homeView", ...CANVAS_CONTROLS]), homeShows);

    await setView(page, "canvas");
    assert.deepEqual(await visibility(page, ["#homeView", ...CANVAS_CONTROLS]), [
        ["#homeView", false],
        ...CANVAS_CONTROLS.map((selector) => [selector, true]),
    ]);
    assert.deepEqual(
        await visibility(page, onDemand),
        onDemand.map((selector) => [selector, false]),
    );

    await page.evaluate((shows) => {
        document.getElementById("projectPathHint").textContent = "~/Boards/";
        for (const [selector, how] of shows) {
            const element = document.querySelector(selector);
            if (how === "unhide") {
                element.hidden = false;
            } else {
                element.classList.add(how);
            }
        }
    }, SHOWN_ON_DEMAND);
    await page.waitForTimeout(250); // the panel and the hint fade in
    assert.deepEqual(
        await visibility(page, onDemand),
        onDemand.map((selector) => [selector, true]),
    );

    // Back home, the canvas view's controls stay out of sight whatever state they were left in; the
    // dialogs and the drop hint serve both views.
    await setView(page, "home");
    const servesBoth = new Set(["#confirmDialog", "#dropHint"]);
    assert.deepEqual(
        await visibility(page, [...CANVAS_CONTROLS, ...onDemand]),
        [...CANVAS_CONTROLS, ...onDemand].map((selector) => [selector, servesBoth.has(selector)]),
    );
});

/** Elements whose text is cut off (wider than their box) without an ellipsis meant for it. */
function clippedText(page) {
    return page.evaluate(() =>
        [...document.querySelectorAll("button, label, select, span, p, h1, h2, legend, .recent-card-sub")]
            .filter((element) => element.getClientRects().length > 0 && element.offsetParent !== null)
            .filter((element) => getComputedStyle(element).display !== "inline")
            .filter((element) => getComputedStyle(element).textOverflow !== "ellipsis")
            .filter((element) => element.scrollWidth > element.clientWidth + 1)
            .map(
                (element) => `${element.id || element.className}: ${element.textContent.trim().slice(0, 30)}`,
            ),
    );
}

test("at the smallest window the canvas view's controls fit, keep apart and show their whole labels", async () => {
    const page = await openEditor(MIN_WINDOW);
    await page.evaluate(addSampleCards);
    await page.evaluate(openCanvasView);
    await page.evaluate(() => {
        // The longest folder hint the flow writes ("..." and 31 characters), and a long board name.
        document.getElementById("projectPathHint").textContent = ".../Users/someone/Design/Boards/";
        document.getElementById("projectName").textContent =
            "二〇二五年春季新品发布会视觉参考与情绪板整理终稿";
    });
    await page.waitForTimeout(250);
    assert.deepEqual(layoutProblems(await page.evaluate(measureCanvasView)), []);

    // Each popover, toolbar and dialog, opened alone, fits the window with the 12-pixel margin its
    // placement keeps, and shows its labels whole.
    for (const [selector, how] of SHOWN_ON_DEMAND.filter(
        ([selector]) => !["#sidePanel", "#dropHint"].includes(selector),
    )) {
        const size = await page.evaluate(
            ([target, state]) => {
                const element = document.querySelector(target);
                if (state === "unhide") {
                    element.hidden = false;
                } else {
                    element.classList.add(state, "has-colors");
                }
                const card = element.querySelector(".modal-card") ?? element;
                const rect = card.getBoundingClientRect();
                return { width: rect.width, height: rect.height };
            },
            [selector, how],
        );
        assert.ok(
            size.width <= MIN_WINDOW.width - 24 && size.height <= MIN_WINDOW.height - 24,
            `${selector} is too large for the window: ${JSON.stringify(size)}`,
        );
        assert.deepEqual(await clippedText(page), [], `labels cut off with ${selector} open`);
        await page.evaluate(
            ([target, state]) => {
                const element = document.querySelector(target);
                if (state === "unhide") {
                    element.hidden = true;
                } else {
                    element.classList.remove(state, "has-colors");
                }
            },
            [selector, how],
        );
    }

    const pageSize = await page.evaluate(() => [
        document.documentElement.scrollWidth,
        document.documentElement.scrollHeight,
    ]);
    assert.deepEqual(pageSize, [MIN_WINDOW.width, MIN_WINDOW.height]);

    await setView(page, "home");
    const home = await page.evaluate(() => {
        const view = document.getElementById("homeView");
        return { scrollWidth: view.scrollWidth, clientWidth: view.clientWidth };
    });
    assert.equal(home.scrollWidth, home.clientWidth, "the home view scrolls sideways");
    assert.deepEqual(await clippedText(page), []);
});

test("Chinese text is drawn with a Simplified Chinese font, never as missing-glyph boxes", async () => {
    const page = await openEditor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");

    // The fonts the browser really drew each element's glyphs with.
    async function fontsOf(selector) {
        const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
        const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
        assert.ok(nodeId, `${selector} not found`);
        const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
        return fonts.map((font) => font.familyName);
    }
    const homeText = [".home-title", "#homeProjectsSection h2", ".template-card.is-primary .template-name"];
    await setView(page, "canvas");
    await page.evaluate(() => document.getElementById("sidePanel").classList.add("is-open"));
    const canvasText = [
        "#projectName",
        "#saveState",
        "#sidePanelToggle span",
        "#selectionInfo",
        "#sidePanel h2",
    ];
    for (const selector of canvasText) {
        assert.deepEqual(await fontsOf(selector), ["Noto Sans CJK SC"], selector);
    }
    const widths = await page.evaluate(cjkEmWidths, canvasText);
    assert.ok(
        widths.every((width) => Math.abs(width - 1) < 0.02),
        `em per character: ${widths.join(", ")}`,
    );
    await setView(page, "home");
    for (const selector of homeText) {
        assert.deepEqual(await fontsOf(selector), ["Noto Sans CJK SC"], selector);
    }
});

/** Places a floating control with its top-left at (left, top), as the editor does in screen pixels. */
function place(page, selector, left, top, state = "is-open") {
    return page.evaluate(
        ([target, x, y, how]) => {
            const element = document.querySelector(target);
            if (how === "unhide") {
                element.hidden = false;
            } else {
                element.classList.add(...how.split(" "));
            }
            element.style.left = `${x}px`;
            element.style.top = `${y}px`;
        },
        [selector, left, top, state],
    );
}

test("pictures of both views for a person to look at", async () => {
    const page = await openEditor();
    await page.evaluate(addSampleCards);
    await saveScreenshot(page, "face-home.png");

    await page.evaluate(openCanvasView);
    await page.evaluate(() => {
        document.querySelector("[data-tool='text']").classList.add("is-active");
        document.querySelector(".text-color-pop [data-color='#111827']").classList.add("is-current");
    });
    await place(page, "#textInspector", 470, 220, "is-open has-colors");
    await page.waitForTimeout(250);
    await saveScreenshot(page, "face-canvas.png");

    await page.evaluate(() => {
        document.getElementById("textInspector").classList.remove("is-open");
        document.querySelector("[data-tool='text']").classList.remove("is-active");
        document.querySelector("[data-tool='shape']").classList.add("is-active");
        document.querySelector("#shapeColorRow [data-color='#F0D878']").classList.add("is-current");
        document.getElementById("fillPreview").style.setProperty("--swatch", "#F0D878");
    });
    const shapeTool = await page.locator("[data-tool='shape']").boundingBox();
    await place(page, "#shapePalette", shapeTool.x + shapeTool.width + 10, shapeTool.y);
    await place(page, "#shapeInspector", 640, 150, "is-open has-colors");
    await place(page, "#selectionToolbar", 640, 300);
    await place(page, "#fileActions", 700, 420, "unhide");
    await place(page, "#artboardPresetMenu", 1000, 380);
    await saveScreenshot(page, "face-canvas-controls.png");

    await page.evaluate(() => {
        for (const id of ["shapePalette", "shapeInspector", "selectionToolbar", "artboardPresetMenu"]) {
            document.getElementById(id).classList.remove("is-open");
        }
        document.getElementById("fileActions").hidden = true;
        document.getElementById("exportHint").textContent =
            "共 3 个画板 · 原尺寸 1200×675 · 1× 1200×675px / 2× 2400×1350px / 4× 4800×2700px";
        document.getElementById("exportDialog").hidden = false;
    });
    await page.waitForTimeout(250);
    await saveScreenshot(page, "face-export.png");
});
