// Content and state for looking at the editor's face before the editor fills it (sample cards as the
// panel refresh and the home view build them, the canvas view with its side panel open) and the
// checks of its layout, shared by the browser and the desktop suites. The functions marked "runs in
// the page" are handed over as they are, by playwright (page.evaluate) or WebDriver (executeScript).

/**
 * Adds board cards of the kind the panel refresh and the home view build (three artboards: 16:9,
 * 9:16 and 4:3; four boards, one without a thumbnail), to see and measure the styles with content.
 * Runs in the page.
 */
export function addSampleCards() {
    const artboards = [
        {
            name: "Moodboard 01",
            ratio: "1200 / 675",
            preset: "blank",
            fill: "#fffdf8",
            active: true,
            nodes: [
                ["image", 8, 10, 40, 62],
                ["image", 52, 10, 40, 36],
                ["text", 52, 54, 36, 8],
                ["shape", 62, 66, 18, 22, "#F0D878"],
            ],
        },
        {
            name: "海报竖版",
            ratio: "675 / 1200",
            preset: "technicalLight",
            fill: "#FDFBF3",
            nodes: [
                ["image", 12, 10, 76, 44],
                ["text", 12, 62, 60, 5],
            ],
        },
        {
            name: "Moodboard 03",
            ratio: "1000 / 750",
            preset: "technicalDark",
            fill: "#141614",
            locked: true,
            nodes: [
                ["image", 18, 20, 32, 42],
                ["document", 60, 22, 16, 28],
                ["voice", 56, 64, 28, 8],
            ],
        },
    ];
    const backgrounds = [
        ["blank", "空白"],
        ["technicalLight", "浅色工程"],
        ["technicalDark", "深色工程"],
    ];
    const list = document.getElementById("artboardList");
    artboards.forEach((artboard, index) => {
        const card = document.createElement("div");
        card.className = `artboard-card${artboard.active ? " is-active" : ""}${artboard.locked ? " is-locked" : ""}`;
        const thumb = document.createElement("div");
        thumb.className = "artboard-thumb";
        thumb.dataset.backgroundPreset = artboard.preset;
        thumb.style.aspectRatio = artboard.ratio;
        thumb.style.background = artboard.fill;
        for (const [type, left, top, width, height, fill] of artboard.nodes) {
            const node = document.createElement("span");
            node.className = `thumb-node is-${type}`;
            Object.assign(node.style, {
                left: `${left}%`,
                top: `${top}%`,
                width: `${width}%`,
                height: `${height}%`,
            });
            if (fill) {
                node.style.background = fill;
                node.style.borderColor = "#94A3B8";
            }
            thumb.append(node);
        }
        const footer = document.createElement("div");
        footer.className = "artboard-card-footer";
        const lock = artboard.locked ? "解锁画板" : "锁定画板";
        footer.innerHTML = `<span class="artboard-index">0${index + 1}</span><span class="artboard-name" title="双击修改画板名称">${artboard.name}</span><button type="button" class="artboard-lock${artboard.locked ? " is-locked" : ""}" title="${lock}" aria-label="${lock}"></button>`;
        const row = document.createElement("div");
        row.className = "artboard-bg-presets";
        row.setAttribute("aria-label", "画板背景");
        row.innerHTML = backgrounds
            .map(
                ([key, label]) =>
                    `<button type="button" class="artboard-bg-button${key === artboard.preset ? " is-active" : ""}" data-bg-preset="${key}" title="${label}">${label}</button>`,
            )
            .join("");
        card.append(thumb, footer, row);
        list.append(card);
    });
    document.getElementById("artboardEmpty").hidden = true;

    const boards = [
        ["春季新品 · 视觉参考", "工作区 · 2.4 MB · 3 分钟前", true],
        ["Brand refresh", "工作区 · 812 KB · 2 天前", true],
        ["旅行手账", "工作区 · 18 MB · 2025-03-07", true],
        ["未命名情绪板", "刚刚", false],
    ];
    // A stand-in for a board thumbnail (480 × 300): one artboard holding a few blocks.
    const thumbnail = (tint) => {
        const canvas = document.createElement("canvas");
        canvas.width = 480;
        canvas.height = 300;
        const context = canvas.getContext("2d");
        context.fillStyle = "#FAFAF7";
        context.fillRect(0, 0, 480, 300);
        context.fillStyle = "#fffdf8";
        context.fillRect(40, 30, 400, 225);
        context.fillStyle = tint;
        context.fillRect(64, 54, 170, 177);
        context.fillStyle = "#d8d1c3";
        context.fillRect(250, 54, 166, 100);
        context.fillStyle = "#1f2528";
        context.fillRect(250, 170, 120, 8);
        context.fillRect(250, 186, 80, 8);
        return canvas.toDataURL("image/jpeg", 0.8);
    };
    const tints = ["#c9b8a0", "#9fb4c8", "#b7c7a3"];
    const grid = document.getElementById("homeProjectsGrid");
    for (const [index, [name, sub, workspace]] of boards.entries()) {
        const card = document.createElement("article");
        card.className = `recent-card${workspace ? " is-workspace" : ""}`;
        card.tabIndex = 0;
        card.innerHTML = `<div class="recent-thumb">${tints[index] ? "" : "无预览"}</div><div class="recent-card-name">${name}</div><div class="recent-card-sub">${sub}</div><button type="button" class="recent-card-remove" title="删除本地文件" aria-label="删除本地文件"></button>`;
        if (tints[index]) {
            card.querySelector(".recent-thumb").style.backgroundImage = `url("${thumbnail(tints[index])}")`;
        }
        grid.append(card);
    }
    document.getElementById("homeWorkspacePath").innerHTML =
        "工作区：<b>~/Documents/VistaLoom</b> · 新建情绪板会自动保存到此处";
}

/** Shows the canvas view with the side panel open and the controls a board with a file shows. Runs in the page. */
export function openCanvasView() {
    document.getElementById("app").dataset.view = "canvas";
    document.body.classList.add("side-panel-open");
    document.getElementById("sidePanel").classList.add("is-open");
    document.getElementById("sidePanelToggle").classList.add("is-open");
    document.getElementById("arrangeFab").hidden = false;
    document.getElementById("revealInFinder").hidden = false;
    const hint = document.getElementById("projectPathHint");
    hint.hidden = false;
    hint.textContent = "~/Boards/";
    document.getElementById("projectName").textContent = "春季新品 · 视觉参考";
    document.getElementById("selectionInfo").textContent = "1 个对象 · text · 所属 Moodboard 01";
}

/**
 * Boxes of the controls that stay on screen together in the canvas view (with the side panel open),
 * and the sizes of the artboard thumbnails. Runs in the page.
 */
export function measureCanvasView() {
    const box = (element) => {
        const rect = element.getBoundingClientRect();
        return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
    };
    const controls = [
        ".topbar-group:first-child",
        ".topbar-group:last-child",
        "#toolRail",
        "#sidePanel",
        "#sidePanelToggle",
        ".view-dock",
    ].map((selector) => ({ selector, ...box(document.querySelector(selector)) }));
    const thumbnails = [...document.querySelectorAll(".artboard-thumb")].map((thumb) => {
        const rect = thumb.getBoundingClientRect();
        return { ratio: thumb.style.aspectRatio, width: rect.width, height: rect.height };
    });
    return { window: [window.innerWidth, window.innerHeight], controls, thumbnails };
}

/**
 * The width per character, in em, of the Chinese characters of each selected element, drawn in its
 * font. A CJK glyph is one em wide; the missing-glyph box of a Latin font is about half that. Runs in
 * the page.
 */
export function cjkEmWidths(selectors) {
    return selectors.map((selector) => {
        const element = document.querySelector(selector);
        const probe = document.createElement("span");
        probe.textContent = element.textContent.match(/\p{Script=Han}/gu).join("");
        element.append(probe);
        const width = probe.getBoundingClientRect().width;
        probe.remove();
        return width / (parseFloat(getComputedStyle(element).fontSize) * probe.textContent.length);
    });
}

/** Whether two boxes share any area. */
export function overlaps(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** Problems of a canvas view measured by `measureCanvasView`: controls off the window or on top of each other, thumbnails off their ratio. */
export function layoutProblems({ window: [width, height], controls, thumbnails }) {
    const problems = [];
    for (const [index, a] of controls.entries()) {
        if (a.left < 0 || a.top < 0 || a.right > width || a.bottom > height) {
            problems.push(`${a.selector} leaves the ${width} × ${height} window`);
        }
        for (const b of controls.slice(index + 1)) {
            if (overlaps(a, b)) {
                problems.push(`${a.selector} overlaps ${b.selector}`);
            }
        }
    }
    for (const thumb of thumbnails) {
        const [w, h] = thumb.ratio.split("/").map(Number);
        if (Math.abs(thumb.width / thumb.height - w / h) > 0.02 || thumb.height < 40) {
            problems.push(`thumbnail of ratio ${thumb.ratio} is ${thumb.width} × ${thumb.height}`);
        }
    }
    return problems;
}
