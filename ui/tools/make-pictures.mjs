// Draws the page's pictures: the key art, its foreground layer, the game logo
// and the MAX glyph. The brand marks are neutral placeholders until the maker's
// own artwork replaces them. Run by hand (node tools/make-pictures.mjs) when
// the drawings change; the results are committed under src/assets.
//
// Needs Debian's chromium (the drawing is SVG rendered by it) and cwebp
// (package webp). Every random choice comes from a fixed seed, so a run with
// the same tools writes the same files.

import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const assets = path.join(root, "src", "assets");
const fontFile = path.join(root, "node_modules/@fontsource-variable/exo-2/files");

function seeded(seed) {
    let state = seed >>> 0;
    return () => {
        state = (state * 1664525 + 1013904223) >>> 0;
        return state / 2 ** 32;
    };
}

function picture(width, height, body) {
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">\n${body}</svg>`;
    return { width, height, svg };
}

// A mountain ridge by midpoint displacement, closed down to `bottom`.
function ridge(random, { width, base, roughness, bottom, steps = 9 }) {
    let points = [
        [0, base],
        [width, base],
    ];
    let spread = roughness;
    for (let step = 0; step < steps; step++) {
        const next = [];
        for (let index = 0; index < points.length - 1; index++) {
            const [x1, y1] = points[index];
            const [x2, y2] = points[index + 1];
            next.push([x1, y1], [(x1 + x2) / 2, (y1 + y2) / 2 + (random() - 0.5) * spread]);
        }
        next.push(points.at(-1));
        points = next;
        spread *= 0.55;
    }
    const line = points.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(" ");
    return `M0,${bottom} L${line} L${width},${bottom} Z`;
}

function background() {
    const width = 3840;
    const height = 2097;
    const random = seeded(26);
    const layers = [
        { base: 1020, roughness: 520, fill: "#5b3a2a", opacity: 0.55 },
        { base: 1130, roughness: 420, fill: "#3d2a20", opacity: 0.8 },
        { base: 1240, roughness: 300, fill: "#271c16", opacity: 1 },
    ]
        .map(
            (layer) =>
                `<path d="${ridge(random, { width, base: layer.base, roughness: layer.roughness, bottom: height })}" fill="${layer.fill}" opacity="${layer.opacity}"/>`,
        )
        .join("");
    const ruts = [0, 1, 2, 3]
        .map((index) => {
            const offset = index * 60 - 90;
            return `<path d="M${2050 + offset},1320 C${2000 + offset * 2},1560 ${1650 + offset * 4},1820 ${1200 + offset * 9},${height}" stroke="#1a120d" stroke-width="${10 + index * 6}" fill="none" opacity="0.55"/>`;
        })
        .join("");
    // Puddles on the track catch the glow of the sky.
    const puddles = Array.from({ length: 12 }, () => {
        const y = 1480 + random() * 560;
        const spread = (y - 1300) * 0.9;
        const x = 1900 - spread / 2 + random() * spread;
        const rx = 40 + ((y - 1300) / 800) * (60 + random() * 160);
        return `<ellipse cx="${x.toFixed(0)}" cy="${y.toFixed(0)}" rx="${rx.toFixed(0)}" ry="${(rx * 0.07).toFixed(1)}" fill="url(#puddle)" opacity="${(0.25 + random() * 0.2).toFixed(2)}"/>`;
    }).join("");
    return picture(width, height, `<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#15110f"/><stop offset="0.32" stop-color="#3b2417"/>
    <stop offset="0.5" stop-color="#9a4d1c"/><stop offset="0.6" stop-color="#d9812f"/>
    <stop offset="0.66" stop-color="#4a2c1b"/><stop offset="1" stop-color="#120d0a"/>
  </linearGradient>
  <radialGradient id="sun" cx="2700" cy="1130" r="900" gradientUnits="userSpaceOnUse">
    <stop offset="0" stop-color="#ffcf7a" stop-opacity="0.95"/><stop offset="0.18" stop-color="#ff9838" stop-opacity="0.6"/>
    <stop offset="1" stop-color="#ff7a1a" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3a2a1f"/><stop offset="1" stop-color="#0f0b09"/>
  </linearGradient>
  <linearGradient id="road" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#6b4c33"/><stop offset="1" stop-color="#2c2018"/>
  </linearGradient>
  <linearGradient id="puddle" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#f3b06a"/><stop offset="1" stop-color="#7a4a2a"/>
  </linearGradient>
  <linearGradient id="haze" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffb070" stop-opacity="0"/><stop offset="0.5" stop-color="#ffb070" stop-opacity="0.22"/>
    <stop offset="1" stop-color="#ffb070" stop-opacity="0"/>
  </linearGradient>
  <filter id="grain" x="0" y="0" width="100%" height="100%">
    <feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" seed="26" result="noise"/>
    <feColorMatrix in="noise" type="matrix" values="0 0 0 0 0.5  0 0 0 0 0.4  0 0 0 0 0.3  0 0 0 0.09 0"/>
  </filter>
</defs>
<rect width="${width}" height="${height}" fill="url(#sky)"/>
<rect width="${width}" height="${height}" fill="url(#sun)"/>
${layers}
<rect y="1000" width="${width}" height="420" fill="url(#haze)"/>
<path d="M0,1330 C900,1290 2600,1280 ${width},1320 L${width},${height} L0,${height} Z" fill="url(#ground)"/>
<path d="M2010,1310 L2110,1310 C2300,1600 2600,1850 3100,${height} L700,${height} C1300,1850 1750,1600 2010,1310 Z" fill="url(#road)" opacity="0.85"/>
${ruts}
${puddles}
<rect width="${width}" height="${height}" filter="url(#grain)"/>
`);
}

function foreground() {
    const width = 1832;
    const height = 1143;
    const random = seeded(6);
    const wheel = (x) => `
  <circle cx="${x}" cy="930" r="108" fill="#0d0b0a"/>
  <circle cx="${x}" cy="930" r="108" fill="none" stroke="#ff9a3c" stroke-width="3" stroke-dasharray="40 24" opacity="0.35"/>
  <circle cx="${x}" cy="930" r="56" fill="#2e2724"/>
  <circle cx="${x}" cy="930" r="56" fill="none" stroke="#5a4a40" stroke-width="6"/>
  <circle cx="${x}" cy="930" r="14" fill="#e07b2a"/>`;
    const splashes = Array.from({ length: 46 }, () => {
        const x = 820 + random() * 960;
        const y = 960 + random() * 150;
        const r = 4 + random() * 22;
        return `<ellipse cx="${x.toFixed(0)}" cy="${y.toFixed(0)}" rx="${r.toFixed(1)}" ry="${(r * 0.6).toFixed(1)}" fill="#3b2818" opacity="${(0.5 + random() * 0.5).toFixed(2)}"/>`;
    }).join("");
    return picture(width, height, `<defs>
  <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3a2b22"/><stop offset="1" stop-color="#151110"/>
  </linearGradient>
  <linearGradient id="glass" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#f3b67a"/><stop offset="0.45" stop-color="#5a4a44"/><stop offset="1" stop-color="#1e2428"/>
  </linearGradient>
  <radialGradient id="lamp" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#fff4d8"/><stop offset="0.3" stop-color="#ffd08a" stop-opacity="0.8"/><stop offset="1" stop-color="#ff9a3c" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="shadow" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#000" stop-opacity="0.75"/><stop offset="1" stop-color="#000" stop-opacity="0"/>
  </radialGradient>
</defs>
<ellipse cx="1290" cy="1030" rx="620" ry="70" fill="url(#shadow)"/>
<path d="M700,1143 C820,1040 1000,1010 1300,1012 C1600,1014 1760,1050 1832,1090 L1832,1143 Z" fill="#1c140f"/>
<rect x="860" y="800" width="880" height="70" rx="8" fill="#17110e"/>
<path d="M1160,520 L1730,520 L1730,830 L1160,830 Z" fill="url(#body)"/>
<path d="M1160,520 L1730,520" stroke="#ff9a3c" stroke-width="5" opacity="0.8"/>
<path d="M1230,560 L1660,560 L1660,790 L1230,790 Z" fill="none" stroke="#4a3a30" stroke-width="4"/>
<path d="M1300,790 L1420,560 L1480,560 L1360,790 Z" fill="#e07b2a" opacity="0.85"/>
<path d="M1390,790 L1510,560 L1540,560 L1420,790 Z" fill="#f5f2eb" opacity="0.6"/>
<path d="M820,860 L840,700 L900,600 L960,548 L1140,548 L1150,860 Z" fill="url(#body)"/>
<path d="M840,700 L900,600 L960,548 L1140,548" stroke="#ff9a3c" stroke-width="5" fill="none" opacity="0.85"/>
<path d="M905,655 L958,590 L1100,590 L1104,680 L905,680 Z" fill="url(#glass)" opacity="0.9"/>
<path d="M1008,590 L1008,680" stroke="#151110" stroke-width="8"/>
<rect x="800" y="845" width="110" height="40" rx="6" fill="#221a15"/>
<circle cx="850" cy="790" r="70" fill="url(#lamp)"/>
<circle cx="850" cy="790" r="15" fill="#fff4d8"/>
<rect x="1120" y="470" width="16" height="90" fill="#221a15"/>
${wheel(985)}${wheel(1430)}${wheel(1625)}
${splashes}
`);
}

function logo(fontData) {
    const width = 640;
    const height = 147;
    const hexagon = (cx, cy, r) =>
        Array.from({ length: 6 }, (_, index) => {
            const angle = (Math.PI / 3) * index - Math.PI / 2;
            return `${(cx + r * Math.cos(angle)).toFixed(2)},${(cy + r * Math.sin(angle)).toFixed(2)}`;
        }).join(" ");
    return picture(width, height, `<defs>
  <style>@font-face { font-family: "Exo 2"; font-weight: 100 900; src: url(data:font/woff2;base64,${fontData}) format("woff2"); }
  text { font-family: "Exo 2"; font-weight: 800; }</style>
  <linearGradient id="orange" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffad4a"/><stop offset="1" stop-color="#e8661a"/>
  </linearGradient>
</defs>
<polygon points="${hexagon(73, 73.5, 68)}" fill="#141210" stroke="url(#orange)" stroke-width="8" stroke-linejoin="round"/>
<polygon points="${hexagon(73, 73.5, 50)}" fill="none" stroke="#f5f2eb" stroke-width="3" opacity="0.35"/>
<path d="M44,50 H102 V64 H80 V104 H66 V64 H44 Z" fill="#f5f2eb"/>
<text x="166" y="64" font-size="60" letter-spacing="10" fill="#ffffff">ТЕРВАК</text>
<text x="166" y="130" font-size="60" letter-spacing="4" fill="url(#orange)">ОРВИЛИЯ</text>
`);
}

const maxGlyph = `<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
<path fill="#fff" d="M50 14c-20.4 0-36 14.8-36 34.2 0 9 3.3 16.9 9 22.8L20 86l15.6-6.2c4.4 1.7 9.3 2.6 14.4 2.6 20.4 0 36-14.8 36-34.2S70.4 14 50 14Zm-17 48V34h8.4L50 47.2 58.6 34H67v28h-8V47.8l-8.9 13h-.2l-8.9-13V62h-8Z"/>
</svg>
`;

async function render(context, { width, height, svg }, transparent) {
    const page = await context.newPage();
    await page.setViewportSize({ width, height });
    await page.setContent(`<!doctype html><html><body style="margin:0;background:transparent">${svg}</body></html>`);
    await page.evaluate(() => document.fonts.ready);
    const picture = await page.screenshot({ type: "png", omitBackground: transparent, clip: { x: 0, y: 0, width, height } });
    await page.close();
    return picture;
}

async function toWebp(png, file, options) {
    const folder = await mkdtemp(path.join(os.tmpdir(), "tervak-pictures-"));
    const source = path.join(folder, "picture.png");
    await writeFile(source, png);
    execFileSync("cwebp", [...options, "-quiet", source, "-o", file]);
    await rm(folder, { recursive: true, force: true });
}

const fontData = (await readFile(path.join(fontFile, "exo-2-cyrillic-wght-normal.woff2"))).toString("base64");
const { context, close } = await launchChromium();
try {
    await toWebp(await render(context, background(), false), path.join(assets, "figma-background.webp"), ["-q", "82", "-m", "6"]);
    await toWebp(await render(context, foreground(), true), path.join(assets, "figma-foreground.webp"), ["-lossless", "-exact", "-z", "9"]);
    await writeFile(path.join(assets, "logo-tv.png"), await render(context, logo(fontData), true));
    await writeFile(path.join(assets, "max-white.svg"), maxGlyph);
} finally {
    await close();
}
console.log("make-pictures: wrote figma-background.webp, figma-foreground.webp, logo-tv.png, max-white.svg");
