import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

const dist = path.join(process.env.TERVAK_UI_ROOT ?? process.cwd(), "dist");

test("the entry page holds the doctype, the head in order and one empty root", () => {
    const page = readFileSync(path.join(dist, "index.html"), "utf8");
    const pattern = new RegExp(
        [
            "^<!doctype html>\\s*",
            '<html lang="ru">\\s*<head>\\s*',
            '<meta charset="UTF-8" />\\s*',
            '<meta name="viewport" content="width=device-width, initial-scale=1\\.0" />\\s*',
            "<title>ТЕРВАК Launcher</title>\\s*",
            '<script type="module" crossorigin src="(/assets/index-[A-Za-z0-9_]{8}\\.js)"></script>\\s*',
            '<link rel="stylesheet" crossorigin href="(/assets/index-[A-Za-z0-9_]{8}\\.css)">\\s*',
            "</head>\\s*<body>\\s*",
            '<div id="root"></div>\\s*',
            "</body>\\s*</html>\\s*$",
        ].join(""),
    );
    const match = page.match(pattern);
    assert.ok(match, `unexpected entry page:\n${page}`);
    assert.equal(page.match(/<script/g)?.length, 1, "one script element");
    assert.ok(!/http-equiv|nonce/i.test(page), "no policy element and no nonce");
    for (const asset of [match[1]!, match[2]!])
        assert.ok(existsSync(path.join(dist, asset)), asset);
});

test("the analytics frame is a page of its own with one classic script file and nothing inline", () => {
    const page = readFileSync(path.join(dist, "analytics.html"), "utf8");
    const match = page.match(
        /^<!doctype html>\s*<html>\s*<head>\s*<meta charset="UTF-8" \/>\s*<script src="(\/assets\/analytics-frame-[A-Za-z0-9_]{8}\.js)"><\/script>\s*<\/head>\s*<body><\/body>\s*<\/html>\s*$/,
    );
    assert.ok(match, `unexpected analytics frame page:\n${page}`);
    assert.ok(existsSync(path.join(dist, match[1]!)), match[1]);
    // A classic script: no import statement could run in it.
    assert.ok(!/^\s*import[\s{]/m.test(readFileSync(path.join(dist, match[1]!), "utf8")));
});

test("the build holds the entry page, the analytics frame, their scripts, one style sheet, the fonts and the four pictures, nothing else", () => {
    const assets = readdirSync(path.join(dist, "assets")).sort();
    const tagged = (name: string, extension: string) =>
        assets.filter((file) => new RegExp(`^${name}-[A-Za-z0-9_]{8}\\.${extension}$`).test(file));
    assert.deepEqual(readdirSync(dist).sort(), ["analytics.html", "assets", "index.html"]);
    assert.equal(tagged("index", "js").length, 1);
    assert.equal(tagged("analytics-frame", "js").length, 1);
    assert.equal(tagged("index", "css").length, 1);
    for (const [name, extension] of [
        ["figma-background", "webp"],
        ["figma-foreground", "webp"],
        ["logo-tv", "png"],
        ["max-white", "svg"],
    ])
        assert.equal(tagged(name!, extension!).length, 1, name);
    const fonts = assets.filter((file) => file.endsWith(".woff2"));
    assert.deepEqual(
        fonts.map((file) => file.replace(/-[A-Za-z0-9_]{8}\.woff2$/, "")).sort(),
        ["exo-2-cyrillic-wght-italic", "exo-2-cyrillic-wght-normal", "exo-2-latin-wght-italic", "exo-2-latin-wght-normal"],
    );
    assert.equal(assets.length, 3 + 4 + fonts.length);
});

test("the style sheet names its fonts and pictures by their built addresses", () => {
    const sheet = readdirSync(path.join(dist, "assets")).find((file) => /^index-.*\.css$/.test(file))!;
    const text = readFileSync(path.join(dist, "assets", sheet), "utf8");
    for (const address of text.matchAll(/url\(("?)([^")]+)\1\)/g)) {
        const target = address[2]!;
        if (target.startsWith("data:"))
            continue;
        assert.match(target, /^\/assets\//);
        assert.ok(existsSync(path.join(dist, target)), target);
    }
    assert.match(text, /font-family:\s*"?Exo 2"?/);
});
