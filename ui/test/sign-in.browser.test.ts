// The sign-in screen and the title bar in Debian's Chromium, with a fake shell
// behind the bridge and the page's clock in the test's hands.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import type { Server } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { launchChromium } from "../tools/chromium.mjs";
import { originOf, serveDist } from "./support/serve-dist";
import { launcherSettings, launcherState } from "./support/records";

const root = process.env.TERVAK_UI_ROOT ?? process.cwd();
const output = path.join(root, "test-output");
const timedOut = "Время ожидания авторизации истекло. Войдите через Yandex ID снова.";
const abandoned = "Авторизация отменена. Войдите через Yandex ID снова.";

interface ShellSetup {
    signedIn: boolean;
    phase: string;
    startFailure: string | null;
}

// The shell's message handler; `__signedIn` and `__finishOk` steer what the
// sign-in commands answer. Like the native side, each finish that succeeds
// raises the goal "AuthorizationSuccess": `__goals` counts them.
function fakeShell({ setup, records }: { setup: ShellSetup; records: Record<string, unknown> }) {
    const globals = window as unknown as Record<string, unknown>;
    const calls: { name: string; args: unknown }[] = [];
    globals.__calls = calls;
    globals.__signedIn = setup.signedIn;
    globals.__finishOk = false;
    globals.__goals = 0;
    const ok = (value: unknown) => Promise.resolve({ ok: true, value });
    const answer = (name: string): Promise<unknown> => {
        switch (name) {
            case "get_launcher_state": {
                const signedIn = globals.__signedIn as boolean;
                const phase = signedIn ? setup.phase : "unauthorized";
                return ok({ ...(records.state as object), isAuthenticated: signedIn, phase });
            }
            case "get_launcher_settings":
                return ok(records.settings);
            case "check_launcher_update":
                return ok({ currentVersion: "2.8.59", latestVersion: "2.8.59", updateAvailable: false, downloadUrl: null, notes: null, message: null });
            case "check_game_update":
                return ok({ updateAvailable: false, latestVersion: "1.4.0" });
            case "is_game_running":
            case "is_uninstall_requested":
                return ok(false);
            case "consume_pending_analytics_goals":
                return ok([]);
            case "start_yandex_login":
                if (setup.startFailure !== null)
                    return Promise.resolve({ ok: false, error: setup.startFailure });
                return ok({ authUrl: "https://oauth.example/authorize", state: "st-1" });
            case "finish_yandex_login":
                // Answers 500 ms later by the page's clock, so that checks overlap.
                return new Promise((resolve) => setTimeout(resolve, 500)).then(() => {
                    if (globals.__finishOk) {
                        globals.__signedIn = true;
                        globals.__goals = (globals.__goals as number) + 1;
                    }
                    return { ok: true, value: { ok: globals.__finishOk } };
                });
            default:
                return ok(null);
        }
    };
    globals.webkit = {
        messageHandlers: {
            tervak: {
                postMessage(envelope: { name: string; args: unknown }) {
                    calls.push({ name: envelope.name, args: envelope.args });
                    return answer(envelope.name);
                },
            },
        },
    };
}

let server: Server;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let origin: string;

async function openPage(fields: Partial<ShellSetup> = {}): Promise<Page> {
    const setup: ShellSetup = { signedIn: false, phase: "ready", startFailure: null, ...fields };
    const page = await browser.context.newPage();
    // The clock belongs to the browser context: the page before this one left
    // it paused.
    await page.clock.install();
    await page.clock.resume();
    await page.addInitScript(fakeShell, {
        setup,
        records: { state: launcherState({ installedVersion: "1.4.0", setupCompleted: true }), settings: launcherSettings() },
    });
    await page.goto(`${origin}/`);
    await page.waitForSelector(setup.signedIn ? ".hero" : ".yandex-login-button:not([data-waiting])");
    // From here on the page's time moves only when a test says so.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    return page;
}

const count = (page: Page, name: string) =>
    page.evaluate((wanted) => (window as unknown as { __calls: { name: string }[] }).__calls.filter((call) => call.name === wanted).length, name);

const emit = (page: Page, name: string, payload: unknown) =>
    page.evaluate(([event, value]) => (window as unknown as { __TERVAK__: { emit(n: unknown, p: unknown): void } }).__TERVAK__.emit(event, value), [name, payload] as const);

// Ticks both boxes and presses the button; answers once the wait has begun.
async function startAttempt(page: Page): Promise<void> {
    await page.locator("input.eula-consent").check();
    await page.locator("input.privacy-policy-consent").check();
    await page.locator(".yandex-login-button").click();
    await page.locator(".auth-waiting").waitFor();
}

before(async () => {
    server = await serveDist(path.join(root, "dist"));
    origin = originOf(server);
    browser = await launchChromium({ width: 1500, height: 900 });
    await browser.context.route("**/*", (route) => {
        const url = route.request().url();
        return url.startsWith(origin) || url.startsWith("data:") ? route.continue() : route.abort();
    });
    await mkdir(output, { recursive: true });
});

after(async () => {
    await browser?.close();
    server?.close();
});

describe("signing in", () => {
    test("asks for both consents, then waits; 150 pending polls end with the time-out text", async () => {
        const page = await openPage();
        await page.screenshot({ path: path.join(output, "sign-in-idle.png") });
        await page.locator("input.eula-consent").check();
        assert.ok(await page.locator(".yandex-login-button").isDisabled(), "one consent is not enough");
        await page.locator("input.privacy-policy-consent").check();
        await page.locator(".yandex-login-button").click();
        await page.locator(".auth-waiting").waitFor();
        assert.equal(await page.locator(".yandex-login-button").getAttribute("data-waiting"), "true");
        await page.clock.runFor(15_000);
        await page.locator(".auth-cancel-button").waitFor();
        await page.screenshot({ path: path.join(output, "sign-in-waiting.png") });

        // Each pass sleeps 2 s and then waits for its answer.
        await page.clock.runFor(150 * 2500 - 15_000 - 1);
        assert.equal(await count(page, "finish_yandex_login"), 150);
        assert.equal(await page.locator(".auth-alert").count(), 0, "the last answer is still out");
        await page.clock.runFor(1);
        await page.locator(".auth-alert", { hasText: timedOut }).waitFor();
        assert.equal(await count(page, "finish_yandex_login"), 150);
        assert.equal(await page.locator(".auth-waiting").count(), 0);
        assert.ok(await page.locator(".yandex-login-button").isEnabled());
        await page.screenshot({ path: path.join(output, "sign-in-error.png") });
        await page.clock.runFor(10_000);
        assert.equal(await count(page, "finish_yandex_login"), 150, "the wait has stopped");
        await page.close();
    });

    test("a return to the window after leaving it checks once, 300 ms later, and ends the attempt", async () => {
        const page = await openPage();
        await startAttempt(page);
        await emit(page, "window://focus-changed", true);
        await page.clock.runFor(1000);
        assert.equal(await count(page, "finish_yandex_login"), 0, "a gain without a loss checks nothing");
        await emit(page, "window://focus-changed", false);
        await emit(page, "window://focus-changed", true);
        await page.clock.runFor(299);
        assert.equal(await count(page, "finish_yandex_login"), 0);
        await page.clock.runFor(1);
        assert.equal(await count(page, "finish_yandex_login"), 1);
        await page.clock.runFor(500);
        await page.locator(".auth-alert", { hasText: abandoned }).waitFor();
        assert.equal(await count(page, "finish_yandex_login"), 1);
        await page.close();
    });

    test("a deep link while the poll's finish is under way: one finish, one goal, one refresh", async () => {
        const page = await openPage();
        await startAttempt(page);
        const before = await count(page, "get_launcher_state");
        await page.evaluate(() => ((window as unknown as { __finishOk: boolean }).__finishOk = true));
        await page.clock.runFor(2000);
        assert.equal(await count(page, "finish_yandex_login"), 1, "the poll asks");
        await emit(page, "launcher://oauth-deep-link", "st-1");
        await emit(page, "window://focus-changed", false);
        await emit(page, "window://focus-changed", true);
        await page.clock.runFor(500);
        await page.locator(".hero").waitFor();
        // The same link once more after the success asks nothing.
        await emit(page, "launcher://oauth-deep-link", "st-1");
        await page.clock.runFor(4000);
        assert.equal(await count(page, "finish_yandex_login"), 1);
        assert.equal(await page.evaluate(() => (window as unknown as { __goals: number }).__goals), 1, "one sign-in, one goal");
        assert.equal(await count(page, "get_launcher_state"), before + 1);
        await page.close();
    });

    test("a deep link for another state changes nothing", async () => {
        const page = await openPage();
        await startAttempt(page);
        await page.evaluate(() => ((window as unknown as { __finishOk: boolean }).__finishOk = true));
        await emit(page, "launcher://oauth-deep-link", "st-other");
        await page.clock.runFor(1000);
        assert.equal(await count(page, "finish_yandex_login"), 0);
        await page.close();
    });

    test("offers the cancel 15 s after the press; cancelling stops the wait and refreshes", async () => {
        const page = await openPage();
        await startAttempt(page);
        await page.clock.runFor(14_999);
        assert.equal(await page.locator(".auth-cancel-button").count(), 0);
        await page.clock.runFor(1);
        await page.locator(".auth-cancel-button", { hasText: "Отменить" }).waitFor();
        const polls = await count(page, "finish_yandex_login");
        await page.locator(".auth-cancel-button").click();
        await page.locator(".auth-waiting").waitFor({ state: "detached" });
        await page.clock.runFor(10_000);
        assert.equal(await count(page, "finish_yandex_login"), polls);
        assert.equal(await page.locator(".auth-alert").count(), 0);
        await page.close();
    });

    test("a failed start shows its text and enables the button again", async () => {
        const page = await openPage({ startFailure: "OAuth server address lacks its path" });
        await page.locator("input.eula-consent").check();
        await page.locator("input.privacy-policy-consent").check();
        await page.locator(".yandex-login-button").click();
        await page.locator(".auth-alert", { hasText: "OAuth server address lacks its path" }).waitFor();
        assert.ok(await page.locator(".yandex-login-button").isEnabled());
        await page.close();
    });

    test("a legal link opens in the browser and leaves its box alone", async () => {
        const page = await openPage();
        await page.locator(".privacy-policy-consent-row button").first().click();
        assert.equal(await page.locator("input.eula-consent").isChecked(), false);
        const opened = await page.evaluate(() =>
            (window as unknown as { __calls: { name: string; args: { url?: string } }[] }).__calls
                .filter((call) => call.name === "plugin:opener|open_url")
                .map((call) => call.args.url),
        );
        assert.deepEqual(opened, ["https://tervak.example/eula"]);
        await page.close();
    });
});

describe("the title bar", () => {
    test("log-out does nothing while a download runs", async () => {
        const page = await openPage({ signedIn: true, phase: "downloading" });
        const logout = page.locator(".topbar-logout");
        assert.ok(await logout.isDisabled());
        assert.equal(await logout.getAttribute("data-tooltip"), "Нельзя выйти во время загрузки или работы игры");
        assert.equal(await logout.getAttribute("title"), null, "the page draws the tooltip, not the web view");
        await logout.hover({ force: true });
        await page.waitForFunction(() => getComputedStyle(document.querySelector(".topbar-logout")!, "::after").opacity === "1");
        await page.screenshot({ path: path.join(output, "title-bar-logout-blocked.png") });
        await logout.click({ force: true });
        assert.equal(await count(page, "logout"), 0);
        await page.close();
    });

    test("the log-out tooltip shows under the resting pointer and goes with the button at the sign-out", async () => {
        const page = await openPage({ signedIn: true });
        const box = (await page.locator(".topbar-logout").boundingBox())!;
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.waitForFunction(() => {
            const shown = getComputedStyle(document.querySelector(".topbar-logout")!, "::after");
            return shown.visibility === "visible" && shown.opacity === "1" && shown.content === '"Выйти"';
        });
        await page.screenshot({ path: path.join(output, "title-bar-logout-tooltip.png") });
        await page.evaluate(() => ((window as unknown as { __signedIn: boolean }).__signedIn = false));
        await page.mouse.down();
        await page.mouse.up();
        await page.waitForSelector(".yandex-login-button");
        // The pointer has not moved: nothing the page draws names the button that went.
        const tooltips = await page.evaluate(() =>
            [...document.querySelectorAll("*")].filter((element) => {
                const after = getComputedStyle(element, "::after");
                return after.content.includes("Выйти") && after.visibility === "visible";
            }).length,
        );
        assert.equal(tooltips, 0);
        assert.equal(await page.locator(".topbar-logout").count(), 0);
        await page.screenshot({ path: path.join(output, "title-bar-signed-out.png") });
        await page.close();
    });

    test("«Выйти» pressed with Enter gives the focus to the sign-in screen's first control", async () => {
        const page = await openPage({ signedIn: true });
        await page.evaluate(() => ((window as unknown as { __signedIn: boolean }).__signedIn = false));
        await page.focus(".topbar-logout");
        await page.keyboard.press("Enter");
        await page.waitForSelector(".auth-screen");
        // The sign-in button waits for both consents: the first box stands in for it.
        await page.waitForFunction(() => document.activeElement?.matches(".auth-screen input.eula-consent") === true);
        await page.keyboard.press("Space");
        assert.ok(await page.locator("input.eula-consent").isChecked(), "the key reaches the box");
        await page.close();
    });

    test("drags from the empty band, minimises from its button, and never drags from a button", async () => {
        const page = await openPage({ signedIn: true });
        await page.mouse.move(700, 30);
        await page.mouse.down();
        await page.mouse.up();
        assert.equal(await count(page, "plugin:window|start_dragging"), 1);
        await page.locator('[aria-label="Свернуть"]').click();
        await page.locator(".topbar-logout").click();
        assert.equal(await count(page, "plugin:window|minimize"), 1);
        assert.equal(await count(page, "plugin:window|start_dragging"), 1);
        assert.equal(await count(page, "logout"), 1);
        await page.close();
    });
});
