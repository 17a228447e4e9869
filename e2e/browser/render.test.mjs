// The board painters in Chromium: fixture boards painted by the editor's own render code on a test
// page, checked by the pixels they leave and the drawing calls they make.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { buildTestPage } from "./fixtures/build_pages.mjs";
import { SCREENSHOTS, startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite(await buildTestPage("render"));
});

after(async () => {
    await suite?.stop();
});

/** A harness page of the given window size (page pixels) and pixel ratio. */
async function openHarness(width = 1280, height = 820, deviceScaleFactor = 1) {
    const page = await suite.newPage(undefined, undefined, {
        viewport: { width, height },
        deviceScaleFactor,
    });
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${suite.url}render.html`);
    await page.waitForFunction(() => document.documentElement.dataset.harness === "ready");
    return { page, problems };
}

/** Shows a fixture board and paints it. */
function show(page, fixture) {
    return page.evaluate((board) => window.renderHarness.showBoard(board), fixture);
}

function recordFrame(page) {
    return page.evaluate(() => window.renderHarness.recordFrame());
}

/** RGB of one board-canvas pixel. */
async function pixel(page, x, y) {
    const [r, g, b] = await page.evaluate(
        ([px, py]) => window.renderHarness.boardPixels(px, py),
        [Math.floor(x), Math.floor(y)],
    );
    return [r, g, b];
}

/** RGBA bytes of a block of the board canvas, row by row. */
function block(page, x, y, width, height) {
    return page.evaluate((args) => window.renderHarness.boardPixels(...args), [x, y, width, height]);
}

function hex(colour) {
    const value = Number.parseInt(colour.slice(1), 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

/** `colour` (RGB) with alpha painted over the opaque `under` (RGB). */
function over(under, colour, alpha) {
    return under.map((channel, i) => channel * (1 - alpha) + colour[i] * alpha);
}

function assertColour(actual, expected, tolerance, what) {
    const off = actual.some((channel, i) => Math.abs(channel - expected[i]) > tolerance);
    assert.ok(
        !off,
        `${what}: got rgb(${actual.join(", ")}), expected about rgb(${expected.map(Math.round).join(", ")})`,
    );
}

function artboard(id, fields = {}) {
    return {
        id,
        type: "artboard",
        name: "Moodboard 01",
        order: 0,
        x: 0,
        y: 0,
        width: 1200,
        height: 675,
        background: "#fffdf8",
        backgroundPreset: "blank",
        preset: "16:9",
        locked: false,
        ...fields,
    };
}

function node(id, fields) {
    return {
        id,
        type: "shape",
        shape: "rect",
        x: 0,
        y: 0,
        width: 100,
        height: 100,
        rotation: 0,
        opacity: 1,
        zIndex: 1,
        locked: false,
        parentArtboardId: null,
        ...fields,
    };
}

const BACKGROUND = hex("#FAFAF7");
const ARTBOARD = hex("#fffdf8");

describe("background dots", () => {
    const cases = [
        // First column and row: the remainder of −x·zoom by the spacing keeps the dividend's sign.
        { zoom: 0.5, view: 10, first: 7, spacing: 12, side: 1.3 },
        { zoom: 1, view: 7, first: 15, spacing: 22, side: 1.55 },
        { zoom: 5, view: 3, first: 95, spacing: 110, side: 2.2 },
        // A spacing of 16.5 pixels: the rounded columns step by 16 and 17.
        { zoom: 0.75, view: -4, first: 3, spacing: 16.5, side: 1.3 },
    ];
    // At a pixel ratio of 4 a dot covers several device pixels. Chromium's rasteriser covers
    // partial pixels exactly across a row but in quarter steps down a column, so the width is read
    // along the middle row and the height with more slack.
    const RATIO = 4;
    for (const { zoom, view, first, spacing, side } of cases) {
        test(`at zoom ${zoom} the dots are ${spacing} pixels apart and ${side} pixels wide`, async () => {
            const { page, problems } = await openHarness(260, 200, RATIO);
            await show(page, { viewport: { x: view, y: view, zoom } });
            const full = 250 - over(BACKGROUND, [11, 11, 11], 0.18)[0];
            const coverage = (data, i) => (250 - data[i * 4]) / full;
            const centres = [];
            for (let c = first; c < 250; c += spacing) {
                centres.push(Math.round(c));
            }
            assert.ok(centres.length >= 2);
            for (const cx of centres) {
                const size = 17;
                const data = await block(page, cx * RATIO - 8, first * RATIO - 8, size, size);
                let width = 0;
                let height = 0;
                let moment = 0;
                for (let i = 0; i < size; i += 1) {
                    const across = coverage(data, 8 * size + i);
                    width += across;
                    moment += across * (i + 0.5);
                    height += coverage(data, i * size + 8);
                }
                const centre = cx * RATIO - 8 + moment / width;
                assert.ok(
                    Math.abs(width / RATIO - side) < 0.03,
                    `dot at ${cx}: ${width / RATIO} wide, not ${side}`,
                );
                assert.ok(
                    Math.abs(height / RATIO - side) < 0.1,
                    `dot at ${cx}: ${height / RATIO} high, not ${side}`,
                );
                assert.ok(Math.abs(centre - cx * RATIO) < 0.05, `dot at ${cx} centred at ${centre / RATIO}`);
            }
            // Nothing between two dots.
            const mid = (first + spacing / 2) * RATIO;
            const between = await block(page, Math.floor(mid) - 4, Math.floor(mid) - 4, 9, 9);
            assert.ok(
                between.every((value, i) => i % 4 === 3 || value === (i % 4 === 2 ? 247 : 250)),
                "ink between the dots",
            );
            assert.deepEqual(problems, []);
        });
    }
});

describe("artboards", () => {
    test("the label shows the number, the name and every member, in screen-sized lettering", async () => {
        const { page, problems } = await openHarness();
        const inside = (id, x) =>
            node(id, { x, y: 150, width: 40, height: 40, parentArtboardId: "artboard_c" });
        await show(page, {
            viewport: { x: 50, y: 50, zoom: 2 },
            artboards: [
                artboard("artboard_c", {
                    name: "Moodboard 03",
                    order: 2,
                    x: 100,
                    y: 100,
                    width: 400,
                    height: 225,
                }),
                artboard("artboard_locked", {
                    name: "",
                    order: 0,
                    x: 100,
                    y: 400,
                    width: 100,
                    height: 50,
                    locked: true,
                }),
            ],
            nodes: [
                inside("a", 120),
                inside("b", 200),
                inside("c", 300),
                // Scrolled far out of view, still a member.
                inside("far", 90_000),
                node("other", { x: 120, y: 410, width: 10, height: 10, parentArtboardId: "artboard_locked" }),
            ],
        });
        const labels = (await recordFrame(page)).filter(
            (call) => call.method === "fillText" && /^\d+\. /.test(String(call.args[0])),
        );
        assert.deepEqual(
            labels.map((call) => [call.args[0], call.args[1], call.args[2], call.fillStyle]),
            [
                ["1. Artboard · 1", 100, 400 - 5, "rgba(11, 11, 14, 0.3)"],
                ["3. Moodboard 03 · 4", 100, 100 - 5, "rgba(11, 11, 14, 0.5)"],
            ],
        );
        assert.match(labels[1].font, /^6px Inter, system-ui, sans-serif$/);

        // On screen: the frame's top edge is at y = 100, its left edge at x = 100; the baseline 10
        // pixels above. Dots are much paler than the lettering.
        const data = await block(page, 90, 80, 200, 20);
        const dark = [];
        for (let y = 0; y < 20; y += 1) {
            for (let x = 0; x < 200; x += 1) {
                if (data[(y * 200 + x) * 4] < 180) {
                    dark.push([x + 90, y + 80]);
                }
            }
        }
        assert.ok(dark.length > 40, "no lettering above the frame");
        const left = Math.min(...dark.map(([x]) => x));
        const bottom = Math.max(...dark.map(([, y]) => y));
        assert.ok(left >= 100 && left <= 102, `lettering starts at x ${left}`);
        assert.ok(bottom >= 87 && bottom <= 90, `lettering ends at row ${bottom}`);
        assert.deepEqual(problems, []);
    });

    for (const preset of ["technicalLight", "technicalDark"]) {
        test(`the ${preset} grid paints its field, lines and hairlines in the preset's colours`, async () => {
            const colours = {
                technicalLight: {
                    fill: hex("#FDFBF3"),
                    field: hex("#FBFAF3"),
                    line: [[22, 163, 74], 0.24],
                    hairline: [[22, 163, 74], 0.1],
                    text: "rgba(22, 101, 52, 0.27)",
                },
                technicalDark: {
                    fill: hex("#141614"),
                    field: hex("#141614"),
                    line: [[250, 247, 238], 0.34],
                    hairline: [[250, 247, 238], 0.11],
                    text: "rgba(250, 247, 238, 0.38)",
                },
            }[preset];
            const { page, problems } = await openHarness();
            // A red background must not show: the technical presets have a fill of their own.
            await show(page, {
                viewport: { x: -10, y: -10, zoom: 4 },
                artboards: [artboard("grid", { order: 2, backgroundPreset: preset, background: "#ff0000" })],
            });
            // 1200 × 675: margin r = 30.375, field 1139.25 × 614.25, 6 columns and 3 rows.
            const r = 30.375;
            const FW = 1200 - 2 * r;
            const FH = 675 - 2 * r;
            const screen = (x, y) => [(x + 10) * 4, (y + 10) * 4];
            const row = r + 1.5 * (FH / 12);
            const at = (x, y) => pixel(page, ...screen(x, y));
            assertColour(await at(10, row), colours.fill, 1, "margin");
            assertColour(await at(r + (0.125 / 6) * FW, row), colours.field, 1, "field");
            // Main lines are 1.25 units (5 pixels) wide, hairlines 0.8 units (3.2 pixels).
            assertColour(await at(r + FW / 6, row), over(colours.field, ...colours.line), 3, "main line");
            assertColour(
                await at(r + (0.25 / 6) * FW, row),
                over(colours.field, ...colours.hairline),
                3,
                "hairline",
            );

            const texts = (await recordFrame(page)).filter(
                (call) => call.method === "fillText" && call.fillStyle === colours.text,
            );
            assert.deepEqual(
                texts.map((call) => call.args[0]),
                ["003", "VISTALOOM"],
            );
            assert.ok(Math.abs(texts[1].args[1] - (r + 0.975 * FW)) < 1e-9);
            assert.match(texts[0].font, /^650 18px Inter/);
            assert.deepEqual(problems, []);
        });
    }
});

describe("shapes", () => {
    const FILL = "#3366cc";
    const STROKE = "#cc3300";
    // Each shape at its click size in a cell of its own, on a blank artboard (no dots behind).
    const kinds = [
        ["rect", 240, 160],
        ["roundRect", 220, 160],
        ["ellipse", 180, 180],
        ["triangle", 180, 170],
        ["diamond", 180, 180],
        ["star", 180, 180],
        ["line", 260, 48],
        ["arrow", 260, 48],
        ["solidArrow", 260, 96],
    ];
    const boxes = Object.fromEntries(
        kinds.map(([shape, width, height], i) => [
            shape,
            { x: 60 + (i % 3) * 400, y: 30 + Math.floor(i / 3) * 260, width, height },
        ]),
    );

    /** Points to sample per kind: [x, y, "fill" | "stroke" | "none"]. */
    function samples(shape, { x, y, width: w, height: h }) {
        const cx = x + w / 2;
        const cy = y + h / 2;
        switch (shape) {
            case "rect":
                return [
                    [cx, cy, "fill"],
                    [cx, y, "stroke"],
                    [x, y, "stroke"],
                    [cx, y - 8, "none"],
                ];
            case "roundRect":
                // The corner is cut by the radius of 18.
                return [
                    [cx, cy, "fill"],
                    [cx, y, "stroke"],
                    [x, y, "none"],
                    [x, cy, "stroke"],
                ];
            case "ellipse":
                return [
                    [cx, cy, "fill"],
                    [cx, y, "stroke"],
                    [x + w, cy, "stroke"],
                    [x + 10, y + 10, "none"],
                ];
            case "triangle":
                return [
                    [cx, y + 0.75 * h, "fill"],
                    [(cx + x + w) / 2, y + h / 2, "stroke"],
                    [x + 10, y + 10, "none"],
                ];
            case "diamond":
                return [
                    [cx, cy, "fill"],
                    [(cx + x + w) / 2, (y + cy) / 2, "stroke"],
                    [x + 10, y + 10, "none"],
                ];
            case "star": {
                const inner = -Math.PI / 2 + Math.PI / 5;
                const p1 = [cx + Math.cos(inner) * w * 0.25, cy + Math.sin(inner) * h * 0.25];
                return [
                    [cx, cy, "fill"],
                    [(cx + p1[0]) / 2, (y + p1[1]) / 2, "stroke"],
                    [cx + Math.cos(inner) * w * 0.35, cy + Math.sin(inner) * h * 0.35, "none"],
                ];
            }
            case "line":
                return [
                    [cx, cy, "stroke"],
                    [cx, cy - 12, "none"],
                    [cx, cy + 12, "none"],
                ];
            case "arrow":
                // Head length 24 (0.18 × 260, at most 24); inside the head is never filled.
                return [
                    [cx, cy, "stroke"],
                    [x + w - 12, cy - 6.6, "stroke"],
                    [x + w - 18, cy - 5, "none"],
                ];
            case "solidArrow": {
                // Head 86.4 long, shaft 44.16 thick centred on the middle.
                const shaftTop = y + (h - 0.46 * h) / 2;
                return [
                    [x + 60, cy, "fill"],
                    [x + 60, shaftTop, "stroke"],
                    [x + 60, y + 8, "none"],
                    [x + w - 86.4 + 20, cy, "fill"],
                    [x + w - 86.4 + 20, y + 20, "fill"],
                ];
            }
            default:
                throw new Error(shape);
        }
    }

    test("each of the nine kinds is filled and outlined along its own path; lines and arrows are never filled", async () => {
        const { page, problems } = await openHarness();
        await show(page, {
            artboards: [artboard("sheet", { x: -100, y: -100, width: 1500, height: 1000 })],
            nodes: kinds.map(([shape]) =>
                node(`shape_${shape}`, {
                    shape,
                    ...boxes[shape],
                    fill: FILL,
                    stroke: STROKE,
                    strokeWidth: 6,
                }),
            ),
        });
        const expected = { fill: hex(FILL), stroke: hex(STROKE), none: ARTBOARD };
        for (const [shape] of kinds) {
            for (const [x, y, what] of samples(shape, boxes[shape])) {
                assertColour(await pixel(page, x, y), expected[what], 8, `${shape} ${what} at (${x}, ${y})`);
            }
        }
        assert.deepEqual(problems, []);
    });

    test("outlines keep their screen width at every zoom and missing styles take the defaults", async () => {
        const { page } = await openHarness();
        await show(page, {
            viewport: { x: 0, y: 0, zoom: 4 },
            artboards: [artboard("sheet", { x: -100, y: -100, width: 1500, height: 1000 })],
            nodes: [node("plain", { x: 10, y: 10, width: 40, height: 30 })],
        });
        const strokes = (await recordFrame(page)).filter(
            (call) => call.method === "stroke" && call.canvas === "boardCanvas",
        );
        const outline = strokes.find((call) => call.strokeStyle === "#94a3b8");
        assert.ok(outline, "no outline in the default colour");
        assert.equal(outline.lineWidth, 1.25 / 4);
        assertColour(await pixel(page, 30 * 4, 25 * 4), [255, 255, 255], 0, "default white fill");
    });
});

describe("file cards", () => {
    const cards = [
        ["sketch", "design.sketch", 2048],
        ["readme", "readme", undefined],
        ["pdf", "Q3 report.pdf", 5_000_000],
    ];
    const fixture = {
        artboards: [artboard("sheet", { x: 0, y: 0, width: 800, height: 400 })],
        nodes: cards.map(([id], i) =>
            node(`doc_${id}`, {
                type: "document",
                shape: undefined,
                assetId: `asset_${id}`,
                x: 40 + i * 220,
                y: 60,
                width: 164,
                height: 204,
                parentArtboardId: "sheet",
            }),
        ),
        assets: Object.fromEntries(
            cards.map(([id, name, fileSize]) => [
                `asset_${id}`,
                {
                    id: `asset_${id}`,
                    kind: "document",
                    name,
                    ...(fileSize ? { fileSize } : {}),
                    embedded: false,
                },
            ]),
        ),
    };
    // The icon: f = min(0.38 × 164, 0.32 × 204) = 62.32 wide, 1.18 f high, its top 0.13 × 204 down.
    const iconPoint = (i, scale = 1) => [
        (40 + i * 220 + (164 - 62.32) / 2 + 4) * scale,
        (60 + 0.13 * 204 + 1.18 * 62.32 - 4) * scale,
    ];

    test("on screen the badge takes the colour of the whole extension, and the size line shows when known", async () => {
        const { page, problems } = await openHarness();
        await show(page, fixture);
        const colours = ["#FBBF24", "#475569", "#DC2626"];
        for (let i = 0; i < cards.length; i += 1) {
            assertColour(await pixel(page, ...iconPoint(i)), hex(colours[i]), 2, `${cards[i][0]} badge`);
        }
        const texts = (await recordFrame(page))
            .filter((call) => call.method === "fillText")
            .map((call) => call.args[0]);
        // Cards are painted in stacking order: equal z, so by id.
        assert.deepEqual(texts, [
            "1. Moodboard 01 · 3",
            "PDF",
            "Q3 report.pdf",
            "4.8 MB",
            "READ",
            "readme",
            "SKET",
            "design.sketch",
            "2.0 KB",
        ]);
        assert.deepEqual(problems, []);
    });

    test("off screen the badge colour comes from the four-letter badge, and there is no size line", async () => {
        const { page, problems } = await openHarness();
        await show(page, fixture);
        const raster = await page.evaluate(() => window.renderHarness.rasterize("sheet", 1));
        const texts = raster.calls.filter((call) => call.method === "fillText").map((call) => call.args[0]);
        assert.deepEqual(texts, ["PDF", "Q3 report.pdf", "READ", "readme", "SKET", "design.sketch"]);
        const colours = ["#475569", "#475569", "#DC2626"];
        for (let i = 0; i < cards.length; i += 1) {
            const [r, g, b] = await page.evaluate(
                ([x, y]) => window.renderHarness.rasterPixels("sheet", x, y),
                iconPoint(i).map(Math.floor),
            );
            assertColour([r, g, b], hex(colours[i]), 2, `${cards[i][0]} badge off screen`);
        }
        assert.deepEqual(problems, []);
    });
});

describe("selection marks", () => {
    test("a node turned by a quarter shows its outline, resize handle and rotation handle turned", async () => {
        const { page, problems } = await openHarness();
        // Box 100 × 60 at (200, 200): centre (250, 230); turned, its corners are at x 220 and 280,
        // y 180 and 280. The shape itself paints nothing.
        await show(page, {
            artboards: [artboard("sheet", { x: 0, y: 0, width: 800, height: 600 })],
            nodes: [
                node("turned", {
                    x: 200,
                    y: 200,
                    width: 100,
                    height: 60,
                    rotation: Math.PI / 2,
                    fill: "none",
                    stroke: "none",
                }),
            ],
            selectedIds: ["turned"],
        });
        const outline = over(ARTBOARD, [11, 11, 11], 0.42);
        assertColour(await pixel(page, 280, 230), outline, 3, "turned right edge");
        assertColour(await pixel(page, 250, 180), outline, 3, "turned top edge");
        assertColour(await pixel(page, 300, 230), ARTBOARD, 0, "where the unturned right edge was");
        // Resize handle: a 6-pixel square on the turned bottom-right corner (220, 280).
        assertColour(await pixel(page, 221, 281), [255, 255, 255], 0, "resize handle");
        assertColour(await pixel(page, 301, 261), ARTBOARD, 0, "no handle at the unturned corner");
        // Rotation handle: 16 pixels beyond the turned top-right corner (280, 280), down and right.
        const d = 16 / Math.SQRT2;
        assertColour(await pixel(page, 280 + d, 280 + d), [255, 255, 255], 0, "rotation handle");
        assertColour(
            await pixel(page, 300 + d, 200 - d),
            ARTBOARD,
            0,
            "no rotation handle at the unturned place",
        );
        assert.deepEqual(problems, []);
    });

    test("several selected nodes show one box around their unturned boxes with the group handle only", async () => {
        const { page } = await openHarness();
        await show(page, {
            nodes: [
                node("a", { x: 100, y: 100, width: 50, height: 50, rotation: 0.5 }),
                node("b", { x: 300, y: 200, width: 50, height: 50 }),
                node("voice", { type: "voice", x: 900, y: 900, width: 200, height: 44 }),
            ],
            selectedIds: ["a", "b", "voice"],
        });
        const calls = (await recordFrame(page)).filter((call) =>
            ["strokeRect", "fillRect"].includes(call.method),
        );
        const group = calls.filter(
            (call) => call.strokeStyle === "rgba(11, 11, 11, 0.42)" && call.method === "strokeRect",
        );
        assert.deepEqual(
            group.map((call) => call.args),
            [[100.5, 100.5, 250, 150]],
        );
        const handles = calls.filter((call) => call.method === "fillRect" && call.fillStyle === "#ffffff");
        assert.deepEqual(
            handles.map((call) => call.args),
            [[347.5, 247.5, 7, 7]],
        );
    });
});

describe("culling", () => {
    test("a node ending 500 pixels left of the canvas is painted, one ending 700 pixels away is not", async () => {
        const { page } = await openHarness();
        await show(page, {
            viewport: { x: 0, y: 0, zoom: 2 },
            nodes: [
                node("near", { x: -300, y: 10, width: 50, height: 50, fill: "#123456" }),
                node("far", { x: -400, y: 10, width: 50, height: 50, fill: "#654321" }),
                node("below", { x: 10, y: 410 + 250, width: 10, height: 10, fill: "#abcdef" }),
            ],
        });
        const fills = (await recordFrame(page))
            .filter((call) => call.method === "fill")
            .map((call) => call.fillStyle);
        assert.ok(fills.includes("#123456"), "the near node was not painted");
        assert.ok(!fills.includes("#654321"), "the far node was painted");
        assert.ok(fills.includes("#abcdef"), "the node below the canvas was not painted");
    });
});

describe("text", () => {
    test("lines follow line breaks and wrapping, 1.22 font sizes apart; an empty box shows the pale placeholder", async () => {
        const { page, problems } = await openHarness();
        await show(page, {
            nodes: [
                node("text_a", {
                    type: "text",
                    shape: undefined,
                    x: 100,
                    y: 100,
                    width: 420,
                    height: 80,
                    text: "第一行\n\n第三行",
                    fontSize: 20,
                    underline: true,
                    color: "#ff0000",
                }),
                node("text_empty", {
                    type: "text",
                    shape: undefined,
                    x: 100,
                    y: 400,
                    width: 420,
                    height: 80,
                    text: "",
                    underline: true,
                }),
            ],
        });
        const calls = await recordFrame(page);
        const texts = calls.filter((call) => call.method === "fillText");
        assert.deepEqual(
            texts.map((call) => [call.args[0], call.args[1], call.args[2]]),
            [
                ["第一行", 114, 114],
                ["第三行", 114, 114 + 2 * 20 * 1.22],
                ["输入文字", 114, 414],
            ],
        );
        assert.equal(texts[0].fillStyle, "#ff0000");
        assert.equal(texts[2].fillStyle, "rgba(11, 11, 14, 0.22)");
        assert.match(texts[2].font, /^300 24px system-ui$/);
        const underlines = calls.filter((call) => call.method === "stroke" && call.strokeStyle === "#ff0000");
        assert.equal(underlines.length, 1, "the text is underlined once (one path for its lines)");
        assert.ok(
            !calls.some((call) => call.method === "stroke" && call.strokeStyle === "rgba(11, 11, 14, 0.22)"),
        );
        assert.deepEqual(problems, []);
    });
});

describe("pictures", () => {
    test("a decoded picture is stretched over its box; a failed one leaves the plain box; one without content says it is loading", async () => {
        const { page, problems } = await openHarness();
        const red = await page.evaluate(() => window.renderHarness.makePicture(40, 20, "#e01010"));
        await show(page, {
            nodes: [
                node("image_ok", {
                    type: "image",
                    shape: undefined,
                    assetId: "asset_ok",
                    x: 100,
                    y: 100,
                    width: 200,
                    height: 50,
                }),
                node("image_bad", {
                    type: "image",
                    shape: undefined,
                    assetId: "asset_bad",
                    x: 100,
                    y: 200,
                    width: 200,
                    height: 50,
                }),
                node("image_wait", {
                    type: "image",
                    shape: undefined,
                    assetId: "asset_none",
                    x: 100,
                    y: 300,
                    width: 200,
                    height: 50,
                }),
            ],
            assets: {
                asset_ok: { id: "asset_ok", kind: "image", dataUrl: red, width: 40, height: 20 },
                asset_bad: { id: "asset_bad", kind: "image", dataUrl: "data:image/png;base64,AAAA" },
                asset_none: { id: "asset_none", kind: "image" },
            },
        });
        assertColour(await pixel(page, 290, 140), hex("#e01010"), 2, "stretched picture");
        assertColour(await pixel(page, 290, 240), hex("#ebe6dc"), 0, "failed picture");
        const texts = (await recordFrame(page)).filter((call) => call.method === "fillText");
        assert.deepEqual(
            texts.map((call) => [call.args[0], call.args[1], call.args[2], call.fillStyle]),
            [["加载中", 114, 328, "#687076"]],
        );
        assert.deepEqual(problems, []);
    });
});

describe("the board canvas", () => {
    test("its backing store is the window's size times the pixel ratio, rounded down", async () => {
        const { page } = await openHarness(401, 301, 1.5);
        await show(page, {});
        assert.deepEqual(await page.evaluate(() => window.renderHarness.canvasState()), {
            width: 601,
            height: 451,
            styleWidth: "401px",
            styleHeight: "301px",
            size: { width: 401, height: 301, pixelRatio: 1.5 },
        });
    });

    test("many redraw requests before a display refresh paint one frame", async () => {
        const { page } = await openHarness(400, 300);
        await show(page, {});
        assert.equal(await page.evaluate(() => window.renderHarness.countFrames(25, 3)), 1);
        assert.equal(await page.evaluate(() => window.renderHarness.countFrames(0, 2)), 0);
    });
});

describe("still frames", () => {
    test("copy the painted board while nothing changes, pixel for pixel after a pan, and paint again after a change", async () => {
        for (const ratio of [1, 2]) {
            const { page } = await openHarness(640, 400, ratio);
            await show(page, {
                viewport: { x: -40, y: -30, zoom: 0.8 },
                artboards: [
                    {
                        id: "a",
                        type: "artboard",
                        name: "封面",
                        order: 0,
                        x: 0,
                        y: 0,
                        width: 400,
                        height: 225,
                        backgroundPreset: "technicalLight",
                    },
                ],
                nodes: [
                    {
                        id: "s",
                        type: "shape",
                        shape: "star",
                        x: 40,
                        y: 40,
                        width: 120,
                        height: 120,
                        fill: "#78B0F0",
                        stroke: "#94A3B8",
                        zIndex: 1,
                        parentArtboardId: "a",
                    },
                    {
                        id: "t",
                        type: "text",
                        x: 200,
                        y: 60,
                        width: 220,
                        height: 80,
                        text: "情绪板 mood",
                        fontSize: 24,
                        color: "#111827",
                        zIndex: 2,
                        parentArtboardId: null,
                    },
                    {
                        id: "r",
                        type: "shape",
                        shape: "ellipse",
                        x: 300,
                        y: 200,
                        width: 90,
                        height: 60,
                        rotation: 0.6,
                        fill: "#F0C078",
                        stroke: "#94A3B8",
                        zIndex: 3,
                        parentArtboardId: null,
                    },
                ],
            });
            // Copied pixels match the directly painted ones but for rounding where an edge's partly
            // covered pixels are blended twice (on the bitmap, then over the dots): at most 4 of 255.
            // The frame after the first still one paints the bitmap (again when a font arrives in the
            // meantime); from then on frames copy it.
            let still;
            for (let frame = 0; frame < 5; frame += 1) {
                still = await page.evaluate(() => window.renderHarness.panAndCompare(0, 0));
                assert.ok(still.largest <= 4, JSON.stringify(still));
                if (still.editorCalls === 0) {
                    break;
                }
            }
            assert.ok(still.editorCalls === 0, `no still frame was copied: ${JSON.stringify(still)}`);
            for (const [dx, dy] of [
                [0, 0],
                [37, -12],
                [-90, 45],
            ]) {
                const frame = await page.evaluate(
                    ([x, y]) => window.renderHarness.panAndCompare(x, y),
                    [dx, dy],
                );
                assert.ok(
                    frame.editorCalls === 0 && frame.directCalls > 5,
                    `pan ${dx}, ${dy} at ${ratio}×: ${JSON.stringify(frame)}`,
                );
                assert.ok(
                    frame.largest <= 4,
                    `pan ${dx}, ${dy} at ${ratio}×: pixels differ by ${frame.largest}`,
                );
            }
            // A node that moved is painted where it now is: the bitmap is painted again where the
            // star was and is, and copied.
            await page.evaluate(() => window.renderHarness.moveNode("s", 30, 0));
            const moved = await page.evaluate(() => window.renderHarness.panAndCompare(0, 0));
            assert.ok(moved.editorCalls > 0 && moved.editorCalls < moved.directCalls, JSON.stringify(moved));
            assert.ok(moved.differing <= moved.pixels / 200 && moved.largest <= 64, JSON.stringify(moved));
            // A pan by part of a device pixel cannot be copied exactly: the board is painted again.
            const between = await page.evaluate(() => window.renderHarness.panAndCompare(0.25, 0));
            assert.ok(between.editorCalls > 5 && between.largest <= 4, JSON.stringify(between));
            await page.close();
        }
    });
});

describe("frames during a drag", () => {
    test("copy the stack below the dragged node and paint only what lies above it, matching a direct paint", async () => {
        const { page } = await openHarness(640, 400);
        const nodes = Array.from({ length: 120 }, (_, i) => ({
            id: `n${i}`,
            type: "shape",
            shape: i % 2 ? "ellipse" : "rect",
            x: (i % 12) * 50,
            y: Math.floor(i / 12) * 38,
            width: 70,
            height: 50,
            fill: ["#78B0F0", "#F0C078", "#ffffff"][i % 3],
            stroke: "#94A3B8",
            zIndex: i + 1,
            parentArtboardId: null,
        }));
        await show(page, { viewport: { x: -10, y: -10, zoom: 1 }, nodes });
        const frames = [];
        for (let step = 0; step < 6; step += 1) {
            // n100 lies over n88..n99 and under n101..n119 where they overlap.
            await page.evaluate(() => window.renderHarness.moveNode("n100", 7, 3));
            frames.push(await page.evaluate(() => window.renderHarness.panAndCompare(0, 0)));
        }
        // Edges painted on the bitmap and then copied may be smoothed slightly differently from
        // edges painted straight onto the board canvas: a few hundred edge pixels of 256,000 are
        // (measured: 509, by at most 34 of 255); anything more is a wrong copy.
        for (const frame of frames) {
            assert.ok(frame.differing <= frame.pixels / 200 && frame.largest <= 64, JSON.stringify(frames));
        }
        // Once the bitmap of the first 100 nodes is there, a frame paints the moved node and the 19 above it.
        const last = frames.at(-1);
        assert.ok(last.editorCalls > 0 && last.editorCalls <= 2 * 20, JSON.stringify(frames));
        assert.ok(last.directCalls >= 2 * 120, JSON.stringify(frames));
        await page.close();
    });
});

describe("frames after a change", () => {
    test("paint the bitmap again only where changed nodes were and are, matching a direct paint", async () => {
        const { page } = await openHarness(640, 400);
        const nodes = Array.from({ length: 96 }, (_, i) => ({
            id: `n${i}`,
            type: "shape",
            shape: ["rect", "ellipse", "star", "triangle"][i % 4],
            x: (i % 12) * 52,
            y: Math.floor(i / 12) * 46,
            width: 64,
            height: 44,
            rotation: i % 5 === 0 ? 0.4 : 0,
            fill: ["#78B0F0", "#F0C078", "#ffffff"][i % 3],
            stroke: "#475569",
            strokeWidth: i % 4 === 2 ? 6 : 1.25,
            zIndex: i + 1,
            parentArtboardId: null,
        }));
        // A text box far shorter than its text: its lines run down over n52 and n64, which it does
        // not cover with its box.
        nodes.push({
            id: "t",
            type: "text",
            x: 200,
            y: 200,
            width: 150,
            height: 30,
            text: "情绪板 一 二 三 四 五 六 七 八 九 十 十一 十二 十三 十四 十五",
            fontSize: 22,
            color: "#111827",
            zIndex: 200,
            parentArtboardId: null,
        });
        // A picture over some of the shapes, whose picture gets another level below.
        const picture = await page.evaluate(() => window.renderHarness.makePicture(40, 30, "#0ea5e9"));
        nodes.push({
            id: "photo",
            type: "image",
            assetId: "a1",
            x: 300,
            y: 60,
            width: 120,
            height: 90,
            zIndex: 150,
            parentArtboardId: null,
        });
        const assets = { a1: { id: "a1", kind: "image", mimeType: "image/png", dataUrl: picture } };
        await show(page, { viewport: { x: -10, y: -10, zoom: 1 }, nodes, assets });
        const steps = [
            { set: { n52: { x: 215, y: 250 } } },
            // Far below the text's box, under its lines.
            { set: { n77: { y: 330 } } },
            { set: { n7: { x: 370, y: 20, strokeWidth: 9 } } },
            { set: { n30: { fill: "#0f766e", rotation: 1.1 } } },
            {
                set: {
                    t: {
                        text: "情绪板 一 二 三 四 五 六 七 八 九 十 十一 十二 十三 十四 十五 十六 十七 十八",
                    },
                },
            },
            { remove: ["n64", "n3"] },
            {
                add: [
                    {
                        id: "new",
                        type: "shape",
                        shape: "star",
                        x: 240,
                        y: 280,
                        width: 80,
                        height: 70,
                        fill: "#F0C078",
                        stroke: "#475569",
                        strokeWidth: 4,
                        zIndex: 300,
                        parentArtboardId: null,
                    },
                ],
            },
            { set: { n53: { y: 262 } } },
        ];
        // The first still frame makes the bitmap.
        await page.evaluate(() => window.renderHarness.panAndCompare(0, 0));
        for (const step of [...steps, { picture: "#d946ef" }]) {
            // The frame that shows a picture's new level comes by itself: its painting is counted.
            const arrival = await page.evaluate(async (change) => {
                const { renderHarness } = window;
                if (change.picture) {
                    return renderHarness.changePicture(
                        "a1",
                        renderHarness.makePicture(40, 30, change.picture),
                    );
                }
                renderHarness.changeNodes(change);
                return 0;
            }, step);
            const frame = await page.evaluate(() => window.renderHarness.compareWithFreshBitmap());
            const label = JSON.stringify({ step, frame });
            // The same pixels as a new bitmap, but for a few rounded one level apart (measured: 6
            // pixels by 1 after the text grew); a node left out differs by tens of levels.
            assert.ok(frame.largest <= 2 && frame.differing <= 50, label);
            if (step.picture) {
                // Only the picture and what overlaps it is painted again (measured: 77 of 370).
                assert.ok(arrival > 0 && arrival < frame.freshDrawings / 2, `${label} ${arrival}`);
            } else {
                assert.ok(frame.editorCalls > 0 && frame.editorCalls < frame.freshCalls / 2, label);
            }
        }
        await page.close();
    });
});

describe("off-screen rasteriser", () => {
    test("paints an artboard's own nodes cut at the frame, with outlines in board units", async () => {
        const { page, problems } = await openHarness();
        await show(page, {
            artboards: [artboard("small", { x: 1000, y: 1000, width: 200, height: 100 })],
            nodes: [
                node("outline", {
                    x: 1020,
                    y: 1020,
                    width: 100,
                    height: 40,
                    fill: "none",
                    stroke: "#000000",
                    strokeWidth: 1.25,
                    parentArtboardId: "small",
                }),
                node("half_out", {
                    x: 1150,
                    y: 1030,
                    width: 100,
                    height: 40,
                    fill: "#3366cc",
                    stroke: "none",
                    parentArtboardId: "small",
                }),
                node("not_member", {
                    x: 1100,
                    y: 1060,
                    width: 160,
                    height: 30,
                    fill: "#cc3300",
                    stroke: "none",
                    parentArtboardId: null,
                }),
            ],
        });
        const byDefault = await page.evaluate(() => window.renderHarness.rasterize("small"));
        assert.deepEqual([byDefault.width, byDefault.height], [400, 200]);
        const raster = await page.evaluate(() => window.renderHarness.rasterize("small", 4));
        assert.deepEqual([raster.width, raster.height], [800, 400]);
        const at = async (x, y) => {
            const [r, g, b] = await page.evaluate(
                ([px, py]) => window.renderHarness.rasterPixels("small", px, py),
                [x, y],
            );
            return [r, g, b];
        };
        assertColour(await at(799, 180), hex("#3366cc"), 0, "the part of the node inside the frame");
        assertColour(await at(500, 300), ARTBOARD, 0, "a node that is no member");
        // A 1.25-unit outline is 5 pixels wide at scale 4: sum the coverage down one column.
        const column = await page.evaluate(() => window.renderHarness.rasterPixels("small", 280, 60, 1, 40));
        let ink = 0;
        for (let i = 0; i < 40; i += 1) {
            ink += (255 - column[i * 4]) / 255;
        }
        assert.ok(Math.abs(ink - 5) < 0.15, `outline ${ink.toFixed(3)} pixels wide`);
        assert.deepEqual(problems, []);
    });

    test("at 4× paints a 12-megapixel picture from its own pixels, not from the screen's small level", async () => {
        const { page, problems } = await openHarness(640, 400);
        // Squares of 10 picture pixels are 4 raster pixels at 4×: inside each the raster is black or
        // white. The small level (512 pixels across) blurs them into grey.
        const points = [];
        for (const [column, row] of [
            [100, 100],
            [101, 100],
            [250, 77],
            [333, 250],
            [12, 290],
        ]) {
            points.push({ at: [column * 4 + 2, row * 4 + 2], black: (column + row) % 2 === 0 });
        }
        const { levels, full } = await page.evaluate(
            (at) => window.renderHarness.rasterizeLargePicture(at),
            points.map((point) => point.at),
        );
        points.forEach((point, i) => {
            const expected = point.black ? 0 : 255;
            assert.ok(Math.abs(full[i] - expected) <= 40, `full ${JSON.stringify({ point, full, levels })}`);
        });
        assert.ok(
            levels.some((value) => value > 60 && value < 195),
            `the small level was expected to blur: ${JSON.stringify(levels)}`,
        );
        assert.deepEqual(problems, []);
        await page.close();
    });
});

describe("board thumbnail", () => {
    test("is a 480 × 300 JPEG of the loose picture rather than the empty artboard, and is cached", async () => {
        const { page, problems } = await openHarness();
        const red = await page.evaluate(() => window.renderHarness.makePicture(64, 32, "#e01010"));
        await show(page, {
            artboards: [artboard("empty", { x: 0, y: 0, width: 1200, height: 675 })],
            nodes: [
                node("image_1", {
                    type: "image",
                    shape: undefined,
                    assetId: "asset_red",
                    x: 5000,
                    y: 5000,
                    width: 800,
                    height: 400,
                }),
                node("text_blank", {
                    type: "text",
                    shape: undefined,
                    text: "   ",
                    x: 10,
                    y: 10,
                    parentArtboardId: "empty",
                }),
            ],
            assets: { asset_red: { id: "asset_red", kind: "image", dataUrl: red, width: 64, height: 32 } },
        });
        const first = await page.evaluate(() => window.renderHarness.thumbnail());
        assert.match(first.dataUrl, /^data:image\/jpeg;base64,/);
        assert.equal(first.encodings, 1);
        // 800 × 400 scaled by min(432 / 800, 252 / 400, 1) = 0.54: 432 × 216, centred.
        const seen = await page.evaluate(
            ([url, points]) => window.renderHarness.readPicture(url, points),
            [
                first.dataUrl,
                [
                    [240, 150],
                    [30, 150],
                    [240, 30],
                    [5, 5],
                ],
            ],
        );
        assert.deepEqual([seen.width, seen.height], [480, 300]);
        assertColour(seen.pixels[0].slice(0, 3), hex("#e01010"), 12, "picture in the middle");
        assertColour(seen.pixels[1].slice(0, 3), hex("#e01010"), 12, "picture 6 pixels in from its left end");
        assertColour(seen.pixels[2].slice(0, 3), BACKGROUND, 6, "margin above the picture");
        assertColour(seen.pixels[3].slice(0, 3), BACKGROUND, 6, "corner");

        const again = await page.evaluate(() => window.renderHarness.thumbnail());
        assert.deepEqual(again, { dataUrl: first.dataUrl, encodings: 0 });
        await page.evaluate(() => window.renderHarness.moveNode("image_1", 0.3, -0.2));
        assert.equal((await page.evaluate(() => window.renderHarness.thumbnail())).encodings, 0);
        await page.evaluate(() => window.renderHarness.moveNode("image_1", 10, 0));
        assert.equal((await page.evaluate(() => window.renderHarness.thumbnail())).encodings, 1);
        await page.evaluate(() => window.renderHarness.dropThumbnailCache());
        assert.equal((await page.evaluate(() => window.renderHarness.thumbnail())).encodings, 1);
        assert.deepEqual(problems, []);
    });

    test("shows the first artboard with content fitted and centred", async () => {
        const { page } = await openHarness();
        await show(page, {
            artboards: [
                artboard("later", { order: 1, x: 2000, backgroundPreset: "technicalDark" }),
                artboard("first", { order: 0, x: 0, background: "#20a020" }),
            ],
            nodes: [
                node("in_first", {
                    x: 100,
                    y: 100,
                    width: 100,
                    height: 100,
                    fill: "#ffffff",
                    parentArtboardId: "first",
                }),
                node("in_later", { x: 2100, y: 100, width: 100, height: 100, parentArtboardId: "later" }),
            ],
        });
        const { dataUrl } = await page.evaluate(() => window.renderHarness.thumbnail());
        // 1200 × 675 scaled by 0.4: 480 × 270, with 15-pixel bands above and below.
        const seen = await page.evaluate(
            ([url, points]) => window.renderHarness.readPicture(url, points),
            [
                dataUrl,
                [
                    [240, 5],
                    [240, 294],
                    [400, 150],
                    [60, 70],
                ],
            ],
        );
        assertColour(seen.pixels[0].slice(0, 3), BACKGROUND, 6, "band above");
        assertColour(seen.pixels[1].slice(0, 3), BACKGROUND, 6, "band below");
        assertColour(seen.pixels[2].slice(0, 3), hex("#20a020"), 12, "the first artboard's fill");
        assertColour(seen.pixels[3].slice(0, 3), [255, 255, 255], 12, "its node");
    });

    test("a snapshot written right after opening a board waits for its pictures and carries them in its thumbnail", async () => {
        const { page, problems } = await openHarness();
        // Large enough that it is still decoding when the snapshot is asked for.
        const red = await page.evaluate(() => window.renderHarness.makePicture(3000, 2000, "#e01010"));
        const { snapshot, persisted } = await page.evaluate(
            ([stored, path]) => window.renderHarness.reopenAndSnapshot(stored, path),
            [
                {
                    nodes: [
                        node("image_1", {
                            type: "image",
                            shape: undefined,
                            assetId: "asset_red",
                            x: 0,
                            y: 0,
                            width: 300,
                            height: 200,
                        }),
                    ],
                    assets: {
                        asset_red: {
                            id: "asset_red",
                            kind: "image",
                            name: "red.png",
                            dataUrl: red,
                            width: 3000,
                            height: 2000,
                        },
                        asset_unused: { id: "asset_unused", kind: "image", name: "x.png", dataUrl: red },
                    },
                },
                "/boards/旅行.vistaloom",
            ],
        );
        assert.equal(snapshot.name, "旅行");
        assert.deepEqual(persisted, ["asset_red"]);
        // The file already holds the picture, so it is not sent again.
        assert.deepEqual(snapshot.assets, {
            asset_red: { id: "asset_red", kind: "image", name: "red.png", width: 3000, height: 2000 },
        });
        const seen = await page.evaluate(
            ([url, points]) => window.renderHarness.readPicture(url, points),
            [snapshot.thumbnail, [[240, 150]]],
        );
        assert.deepEqual([seen.width, seen.height], [480, 300]);
        assertColour(seen.pixels[0].slice(0, 3), hex("#e01010"), 12, "the picture in the thumbnail");
        assert.deepEqual(problems, []);
    });
});

describe("voice cards", () => {
    test("an export paints the still card: lime when recorded, white when empty, the disc with its triangle", async () => {
        const { page, problems } = await openHarness();
        const waveform = Array.from({ length: 56 }, (_, i) => 0.08 + 0.92 * Math.abs(Math.sin(i / 5)));
        await show(page, {
            artboards: [artboard("voices", { x: 0, y: 0, width: 400, height: 200 })],
            nodes: [
                node("voice_empty", {
                    type: "voice",
                    x: 20,
                    y: 20,
                    width: 200,
                    height: 44,
                    parentArtboardId: "voices",
                }),
                node("voice_recorded", {
                    type: "voice",
                    x: 20,
                    y: 100,
                    width: 300,
                    height: 60,
                    audioDataUrl: "data:audio/wav;base64,UklGRiQAAABXQVZF",
                    audioDuration: 83,
                    waveform,
                    parentArtboardId: "voices",
                }),
            ],
        });
        // On screen the recorded card shows its length, the empty one the full two minutes.
        const frame = await recordFrame(page);
        const texts = frame.filter((call) => call.method === "fillText").map((call) => call.args[0]);
        assert.ok(texts.includes("01:23") && texts.includes("02:00"), `screen texts: ${texts}`);
        assertColour(await pixel(page, 300, 106), hex("#CFFF2E"), 2, "recorded card on screen");

        const raster = await page.evaluate(() => window.renderHarness.rasterize("voices", 2));
        assert.ok(!raster.calls.some((call) => call.method === "fillText"), "no time text in exports");
        const at = ([x, y]) =>
            page.evaluate(([px, py]) => window.renderHarness.rasterPixels("voices", px, py), [x * 2, y * 2]);
        assertColour((await at([300, 106])).slice(0, 3), hex("#CFFF2E"), 2, "recorded card fill");
        assertColour((await at([200, 24])).slice(0, 3), hex("#FFFFFF"), 2, "empty card fill");
        // The disc (radius 0.3 h) at (x + h/2, y + h/2), its triangle in the card's fill.
        assertColour((await at([50, 130])).slice(0, 3), hex("#CFFF2E"), 4, "triangle on the disc");
        assertColour((await at([38, 130])).slice(0, 3), hex("#0B0B0B"), 4, "disc");
        const png = await page.evaluate(() => window.renderHarness.rasterPng("voices"));
        await mkdir(SCREENSHOTS, { recursive: true });
        await writeFile(path.join(SCREENSHOTS, "export-voice.png"), Buffer.from(png.split(",")[1], "base64"));
        assert.deepEqual(problems, []);
    });
});
