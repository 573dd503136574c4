// The built page in Debian's Chromium, with a fake shell behind the bridge.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import type { Server } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import type { BrowserContext, Page } from "playwright-core";
import { dragRegionAttribute } from "../src/bridge";
import { launchChromium } from "../tools/chromium.mjs";
import { launcherSettings, launcherState, startUpCalls } from "./support/records";
import { originOf, serveDist } from "./support/serve-dist";

const root = process.env.TERVAK_UI_ROOT ?? process.cwd();
const dist = path.join(root, "dist");
const output = path.join(root, "test-output");

type Answers = Record<string, { ok: true; value: unknown } | { ok: false; error: string }>;

function answersFor(signedIn: boolean): Answers {
    const ok = (value: unknown) => ({ ok: true as const, value });
    return {
        get_launcher_state: ok(launcherState({ isAuthenticated: signedIn, phase: signedIn ? "ready" : "unauthorized", installedVersion: "1.4.0", setupCompleted: true })),
        get_launcher_settings: ok(launcherSettings()),
        check_launcher_update: ok({ currentVersion: "2.8.59", latestVersion: "2.8.59", updateAvailable: false, downloadUrl: null, notes: null, message: null }),
        check_game_update: ok({ updateAvailable: false, latestVersion: "1.4.0" }),
        is_game_running: ok(false),
        is_uninstall_requested: ok(false),
        get_system_launcher_installation: ok(null),
        consume_pending_oauth_deep_link: ok(null),
        consume_pending_analytics_goals: ok([]),
    };
}

// Stands in for the shell's message handler before the page's script runs.
function fakeShell(answers: Answers) {
    const globals = window as unknown as Record<string, unknown>;
    const calls: unknown[] = [];
    globals.__calls = calls;
    globals.webkit = {
        messageHandlers: {
            tervak: {
                postMessage(envelope: { name: string }) {
                    calls.push(envelope);
                    return Promise.resolve(answers[envelope.name] ?? { ok: true, value: null });
                },
            },
        },
    };
}

let server: Server;
let browser: { context: BrowserContext; close: () => Promise<void> };
let origin: string;
const refused: string[] = [];

async function openPage(
    signedIn: boolean,
    reducedMotion: "reduce" | "no-preference" = "no-preference",
    viewport = { width: 1500, height: 900 },
    overrides: Answers = {},
): Promise<Page> {
    const page = await browser.context.newPage();
    await page.setViewportSize(viewport);
    await page.emulateMedia({ reducedMotion });
    await page.addInitScript(fakeShell, { ...answersFor(signedIn), ...overrides });
    await page.goto(`${origin}/`);
    await page.waitForSelector(signedIn ? ".hero" : ".auth-screen .auth-logo");
    await page.evaluate(async () => {
        await document.fonts.ready;
        await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
    });
    return page;
}

function box(page: Page, selector: string) {
    return page.locator(selector).first().evaluate((element) => {
        const { left, top, width, height } = element.getBoundingClientRect();
        return { left, top, width, height };
    });
}

before(async () => {
    server = await serveDist(dist);
    origin = originOf(server);
    browser = await launchChromium({ width: 1500, height: 900 });
    // Nothing but the page's own origin is reached.
    await browser.context.route("**/*", (route) => {
        const url = route.request().url();
        if (url.startsWith(origin) || url.startsWith("data:"))
            return route.continue();
        refused.push(url);
        return route.abort();
    });
    await mkdir(output, { recursive: true });
});

after(async () => {
    await browser?.close();
    server?.close();
});

describe("the main view at 1500 × 900", () => {
    test("lays the hero copy, the main button and the frame where the design puts them", async () => {
        const page = await openPage(true);
        const copy = await box(page, ".hero-copy");
        assert.ok(Math.abs(copy.left - 99.75) < 0.01, `hero copy left ${copy.left}`);
        assert.ok(Math.abs(copy.top - 261) < 0.01, `hero copy top ${copy.top}`);
        assert.equal(copy.width, 430);
        const logo = await box(page, ".brand-logo");
        assert.equal(logo.width, 430);
        const button = await box(page, ".download-button");
        assert.deepEqual([button.width, button.height], [206, 64]);
        const actions = await box(page, ".hero-actions");
        assert.equal(actions.top + actions.height, 900 - 73);
        const topbar = await box(page, ".topbar");
        assert.deepEqual([topbar.top, topbar.width, topbar.height], [0, 1500, 63]);
        const socials = await box(page, ".socials");
        assert.equal(socials.left + socials.width, 1500 - 24);
        assert.equal(await page.locator(".download-button").innerText(), "Играть");

        const styles = await page.evaluate(() => {
            const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
            return {
                root: style(".launcher").backgroundColor,
                rootImage: style(".launcher").backgroundImage,
                body: getComputedStyle(document.body).backgroundColor,
                font: style(".launcher").fontFamily,
                description: style(".hero-copy p").fontSize,
                shade: style(".shade-left").display,
                exo: document.fonts.check('700 16px "Exo 2"') && [...document.fonts].some((face) => face.family.replace(/"/g, "") === "Exo 2" && face.status === "loaded"),
                layers: ["figma-foreground-layer", "hero-copy", "socials", "title-drag-region", "topbar"].map((name) => style(`.${name}`).zIndex),
            };
        });
        assert.equal(styles.root, "rgb(38, 38, 38)");
        assert.equal(styles.rootImage, "none", "the root never shows the key art");
        assert.equal(styles.body, "rgba(0, 0, 0, 0)");
        assert.match(styles.font, /^"Exo 2", sans-serif$/);
        assert.equal(styles.description, "15.9px");
        assert.equal(styles.shade, "none");
        assert.ok(styles.exo, "the bundled Exo 2 font is loaded");
        assert.deepEqual(styles.layers, ["1", "2", "4", "25", "30"]);

        await page.screenshot({ path: path.join(output, "main-view.png") });
        await page.close();
    });

    test("no control has a native tooltip (a title); the page draws its own under the resting pointer", async () => {
        const page = await openPage(true);
        const titled = () => page.evaluate(() => [...document.querySelectorAll("[title]")].map((element) => element.outerHTML.slice(0, 80)));
        assert.deepEqual(await titled(), []);
        const tooltip = (selector: string) =>
            page.locator(selector).first().evaluate((element) => {
                const shown = getComputedStyle(element, "::after");
                return `${shown.visibility} ${shown.content}`;
            });
        const tooltips: [string, string][] = [
            [".hero-settings-button", "Настройки"],
            [".socials button", "VK"],
        ];
        for (const [selector, text] of tooltips) {
            await page.hover(selector);
            await page.waitForFunction((selector) => getComputedStyle(document.querySelector(selector)!, "::after").opacity === "1", selector);
            assert.equal(await tooltip(selector), `visible "${text}"`, selector);
            await page.screenshot({ path: path.join(output, `tooltip-${selector.replace(/[^a-z]+/g, "-")}.png`) });
        }
        await page.click(".hero-settings-button");
        await page.getByRole("tab", { name: "Игра" }).click();
        assert.deepEqual(await titled(), [], "nor in the settings");
        await page.hover(".settings-game-section .path-input-action");
        await page.waitForFunction(() => getComputedStyle(document.querySelector(".settings-game-section .path-input-action")!, "::after").opacity === "1");
        assert.equal(await tooltip(".settings-game-section .path-input-action"), 'visible "Выбрать папку"');
        await page.screenshot({ path: path.join(output, "tooltip-path-input-action.png") });
        await page.close();
    });

    test("a window enlarged past 1500 × 900 keeps the hero's full measures", async () => {
        const page = await openPage(true, "no-preference", { width: 1920, height: 1080 });
        const copy = await box(page, ".hero-copy");
        assert.deepEqual([copy.left, copy.top, copy.width], [100, 262, 430]);
        const button = await box(page, ".download-button");
        assert.deepEqual([button.width, button.height], [206, 64]);
        const actions = await box(page, ".hero-actions");
        assert.deepEqual([actions.left, actions.left + actions.width], [98, 1920 - 100]);
        await page.close();
    });

    test("starts through the shell's message handler and takes no goals while analytics is unreachable", async () => {
        const page = await openPage(true);
        await page.waitForFunction(() => (window as unknown as { __calls: unknown[] }).__calls.length >= 8);
        await page.waitForTimeout(100);
        const calls = (await page.evaluate(() => (window as unknown as { __calls: unknown[] }).__calls)) as { kind: string; name: string; args: unknown }[];
        assert.deepEqual(
            calls.map((call) => call.name),
            startUpCalls,
        );
        assert.ok(calls.every((call) => call.kind === "invoke" && JSON.stringify(call.args) === "{}"));
        assert.ok(refused.some((url) => url.endsWith("/metrika/tag.js")), "the tag script was asked for");
        assert.equal(await page.locator('script[src$="/metrika/tag.js"]').count(), 0, "the tag runs in its frame, never in the page");
        assert.equal(await page.frameLocator("iframe.analytics-frame").locator('script[src$="/metrika/tag.js"]').count(), 1);
        await page.close();
    });

    test("a progress event through the entry point turns the main button busy and outlined", async () => {
        const page = await openPage(true);
        await page.evaluate(() =>
            (window as unknown as { __TERVAK__: { emit: (name: string, payload: unknown) => void } }).__TERVAK__.emit("launcher://progress", {
                phase: "downloading",
                progress: 42,
                message: "Загрузка",
                workflow: "install",
                indeterminate: false,
                completedBytes: 1,
                totalBytes: 2,
            }),
        );
        const button = page.locator(".download-button");
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Установка игры…");
        assert.equal(await button.getAttribute("class"), "download-button download-outline-button");
        assert.equal(await button.isDisabled(), true);
        assert.equal(await page.locator(".hero-settings-button").isDisabled(), true);
        assert.equal(await page.locator(".hero").getAttribute("class"), "hero hero-progress");
        await page.screenshot({ path: path.join(output, "main-view-busy.png") });
        await page.close();
    });

    test("the browser's context menu never opens", async () => {
        const page = await openPage(true);
        const prevented = await page.evaluate(() => {
            const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
            document.querySelector(".hero-copy")!.dispatchEvent(event);
            return event.defaultPrevented;
        });
        assert.equal(prevented, true);
        await page.close();
    });
});

describe("the sign-in screen", () => {
    test("stands where the design puts it while the player is signed out", async () => {
        const page = await openPage(false);
        const column = await box(page, ".auth-login");
        assert.deepEqual([column.left, column.top, column.width], [98, 277, 370]);
        const button = await box(page, ".yandex-login-button");
        assert.deepEqual([button.width, button.height], [370, 64]);
        assert.equal(await page.locator(".topbar-logout").count(), 0, "no log-out button when signed out");
        assert.equal(await page.locator(".window-control").count(), 2);
        await page.screenshot({ path: path.join(output, "sign-in.png") });
        await page.close();
    });
});

describe("motion", () => {
    const indeterminateTrack = `
        <div class="hero-status" style="width: 400px">
            <div class="hero-progress-track is-indeterminate">
                <div class="hero-progress-fill"><span class="hero-progress-sheen"></span></div>
            </div>
        </div>`;

    async function measureTrack(page: Page) {
        return page.evaluate((markup) => {
            document.querySelector(".hero-actions")!.insertAdjacentHTML("beforeend", markup);
            const track = document.querySelector(".hero-progress-track")!;
            const fill = getComputedStyle(document.querySelector(".hero-progress-fill")!);
            return {
                track: track.getBoundingClientRect().width,
                fill: document.querySelector(".hero-progress-fill")!.getBoundingClientRect().width,
                opacity: fill.opacity,
                animation: fill.animationName,
                sheen: getComputedStyle(document.querySelector(".hero-progress-sheen")!).display,
                spinner: getComputedStyle(document.querySelector(".spin") ?? document.body).animationName,
            };
        }, indeterminateTrack);
    }

    test("an indeterminate bar slides at 32 % of the track", async () => {
        const page = await openPage(true);
        const measured = await measureTrack(page);
        assert.ok(Math.abs(measured.fill - measured.track * 0.32) < 0.05, `${measured.fill} of ${measured.track}`);
        assert.equal(measured.animation, "hero-progress-slide");
        assert.equal(measured.sheen, "block");
        await page.close();
    });

    test("with reduced motion it fills the track, dimmed and still, and the sheen is hidden", async () => {
        const page = await openPage(true, "reduce");
        const measured = await measureTrack(page);
        assert.equal(measured.fill, measured.track);
        assert.equal(measured.opacity, "0.65");
        assert.equal(measured.animation, "none");
        assert.equal(measured.sheen, "none");
        await page.close();
    });
});

describe("the overlays over the whole window", () => {
    const ok = (value: unknown) => ({ ok: true as const, value });
    const notSetUp = { get_launcher_state: ok(launcherState({ isAuthenticated: true, phase: "ready", setupCompleted: false })) };
    const other = { installDir: "C:\\Games\\Tervak", launcherPath: "C:\\Games\\Tervak\\launcher.exe", version: "2.8.0" };
    const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: { name: string; args: unknown }[] }).__calls);
    const shownOverlays = (page: Page) =>
        page.evaluate(() =>
            [...document.querySelectorAll(".first-run")].map((section) => ({
                name: section.getAttribute("aria-label") ?? section.querySelector("h1")!.textContent,
                // What a press in the middle of the window would reach.
                onTop: section.contains(document.elementFromPoint(750, 450)),
            })),
        );

    test("draws uninstall over already installed, and already installed instead of first run", async () => {
        const page = await openPage(true, "no-preference", undefined, { ...notSetUp, get_system_launcher_installation: ok(other), is_uninstall_requested: ok(true) });
        await page.waitForSelector(".uninstall-confirm-card");
        // The answered state names no launcher folder.
        assert.equal(await page.locator(".uninstall-confirm-card .uninstall-path").innerText(), "папка установки игры");
        assert.deepEqual(await shownOverlays(page), [
            { name: "ЛАУНЧЕР УЖЕ УСТАНОВЛЕН", onTop: false },
            { name: "УДАЛЕНИЕ ИГРЫ", onTop: true },
        ]);
        await page.close();
    });

    test("the already-installed overlay names the other folder, covers the title bar and only exits", async () => {
        const page = await openPage(true, "no-preference", undefined, { ...notSetUp, get_system_launcher_installation: ok(other) });
        await page.waitForSelector(".installed-launcher-card");
        assert.equal(await page.locator(".installed-launcher-card .uninstall-path").innerText(), "C:\\Games\\Tervak");
        const title = await page.locator(".installed-launcher-title").evaluate((element) => ({
            size: getComputedStyle(element).fontSize,
            lines: Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight)),
        }));
        assert.deepEqual(title, { size: "34px", lines: 1 });
        const topbarCovered = await page.evaluate(() => !document.querySelector(".topbar")!.contains(document.elementFromPoint(1480, 20)));
        assert.ok(topbarCovered, "the window buttons cannot be reached");
        await page.screenshot({ path: path.join(output, "overlay-already-installed.png") });
        await page.locator(".installed-launcher-close").click();
        await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((call) => call.name === "exit_launcher"));
        await page.close();
    });

    test("first run: a folder of spaces keeps the install button off; the shortcut box sends its choice", async () => {
        const page = await openPage(true, "no-preference", undefined, notSetUp);
        await page.waitForSelector(".first-run-install-card");
        const field = page.locator("#first-run-path");
        const submit = page.locator(".first-run-submit");
        await page.waitForFunction(() => (document.querySelector("#first-run-path") as HTMLInputElement).value !== "");
        assert.equal(await field.inputValue(), "/home/player/Games/Tervak", "filled from the loaded settings");
        assert.equal(await submit.isDisabled(), false);
        // The card's top 40 px drag the window, but for the 48 px at the right that hold the close cross.
        const strip = await page.locator(".first-run-install-drag-region").evaluate((region, dragRegion) => {
            const card = region.parentElement!.getBoundingClientRect();
            const box = region.getBoundingClientRect();
            const cross = document.querySelector(".first-run-install-close")!.getBoundingClientRect();
            return {
                edges: [box.top - card.top, box.left - card.left, card.right - box.right, box.height],
                cursor: getComputedStyle(region).cursor,
                dragging: region.hasAttribute(dragRegion),
                crossFree: document.elementFromPoint(cross.left + cross.width / 2, cross.top + cross.height / 2)!.closest(".first-run-install-close") !== null,
            };
        }, dragRegionAttribute);
        assert.deepEqual(strip, { edges: [0, 0, 48, 40], cursor: "move", dragging: true, crossFree: true });
        await page.screenshot({ path: path.join(output, "overlay-first-run.png") });
        await field.fill("   ");
        assert.equal(await submit.isDisabled(), true);
        const box = page.locator(".shortcut-option input");
        assert.equal(await box.isChecked(), true, "the shortcut box starts ticked");
        const boxLook = () => page.locator(".first-run-install .shortcut-option-box").evaluate((element) => [getComputedStyle(element).backgroundColor, getComputedStyle(element.querySelector("svg")!).visibility]);
        assert.deepEqual(await boxLook(), ["rgb(218, 166, 76)", "visible"]);
        await page.locator(".shortcut-option").click();
        assert.equal(await box.isChecked(), false);
        assert.deepEqual(await boxLook(), ["rgba(255, 255, 255, 0.14)", "hidden"]);
        await field.fill("D:\\Игры");
        await field.focus();
        assert.equal(await field.evaluate((element) => getComputedStyle(element).boxShadow), "rgb(218, 166, 76) 0px 0px 0px 1px");
        await submit.click();
        await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((call) => call.name === "complete_initial_setup"));
        const setup = (await calls(page)).find((call) => call.name === "complete_initial_setup");
        assert.deepEqual(setup!.args, { installDir: "D:\\Игры", createShortcut: false });
        await page.close();
    });

    test("first run: a refused setup shows its text in the card", async () => {
        const page = await openPage(true, "no-preference", undefined, { ...notSetUp, complete_initial_setup: { ok: false, error: "Failed to create install directory: permission denied" } });
        await page.waitForSelector(".first-run-install-card");
        await page.locator(".first-run-submit").click();
        await page.waitForSelector(".first-run-install .first-run-error");
        assert.equal(await page.locator(".first-run-error").innerText(), "Failed to create install directory: permission denied");
        await page.screenshot({ path: path.join(output, "overlay-first-run-error.png") });
        await page.close();
    });

    test("uninstall: a long folder wraps inside the card, the buttons turn busy on confirmation", async () => {
        const folder = "/home/player/" + "очень-длинная-папка-".repeat(8) + "Tervak";
        const page = await openPage(true, "no-preference", undefined, {
            get_launcher_state: ok(launcherState({ isAuthenticated: true, phase: "ready", setupCompleted: true, launcherDir: folder })),
            confirm_uninstall: { ok: false, error: "Uninstall was not requested" },
        });
        await page.evaluate(() => (window as unknown as { __TERVAK__: { emit: (name: string) => void } }).__TERVAK__.emit("launcher://uninstall-requested"));
        await page.waitForSelector(".uninstall-confirm-card .uninstall-path");
        const fits = await page.locator(".uninstall-path").evaluate((element) => element.scrollWidth <= element.clientWidth);
        assert.ok(fits, "the path breaks anywhere");
        await page.screenshot({ path: path.join(output, "overlay-uninstall.png") });
        await page.locator(".uninstall-confirm-actions .launcher-update-button").click();
        await page.waitForSelector(".uninstall-confirm-card .first-run-error");
        assert.equal(await page.locator(".first-run-error").innerText(), "Uninstall was not requested");
        assert.equal(await page.locator(".uninstall-confirm-actions button:disabled").count(), 0, "enabled again after a refusal");
        assert.ok(!(await calls(page)).some((call) => call.name === "exit_launcher"));
        await page.close();
    });
});
