// Web analytics in the built page: the tag runs in the page's sandboxed frame,
// here a local fake tag served in place of the service's.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Frame, Page } from "playwright-core";
import { tagScriptAddress } from "../src/analytics/analytics-frame-protocol";
import { pageSettings } from "../src/page-settings";
import { launcherState } from "./support/records";
import { browserForTests, callsOf, emit, ok, standingAnswers } from "./support/shell-page";

const browser = browserForTests();
const tagAddress = tagScriptAddress(pageSettings.analyticsHost);
const counter = pageSettings.analyticsCounter;
const initOptions = { webvisor: false, clickmap: false, accurateTrackBounce: false, trackLinks: false };

// Takes over `ym` as the service's tag does: what was queued first, in order,
// then every later call, all recorded in `__seen`.
const fakeTag = `(function () {
    var seen = window.__seen = [];
    var queued = (window.ym && window.ym.a) || [];
    for (var i = 0; i < queued.length; i++) seen.push(Array.prototype.slice.call(queued[i]));
    window.ym = function () { seen.push(Array.prototype.slice.call(arguments)); };
    window.__tagScripts = document.querySelectorAll('script[src="${tagAddress}"]').length;
})();`;

const pendingGoals = ["LauncherInstallerOpened", "LauncherInstallerOpened"];

async function openWithAnalytics(prepare: (page: Page) => Promise<void>): Promise<Page> {
    return browser.open(
        { ...standingAnswers(launcherState({ installedVersion: "1.4.0", setupCompleted: true })), consume_pending_analytics_goals: ok(pendingGoals) },
        { prepare },
    );
}

async function analyticsFrame(page: Page): Promise<Frame> {
    await page.waitForFunction(() => document.querySelector("iframe.analytics-frame") !== null);
    const frame = await (await page.$("iframe.analytics-frame"))!.contentFrame();
    await frame!.waitForFunction(() => (window as unknown as { ym?: { a?: unknown[] } }).ym?.a !== undefined, undefined, { polling: 50 });
    return frame!;
}

// A hidden frame draws no frames, so its waits poll by time.
const queued = (frame: Frame) =>
    frame.evaluate(() => ((window as unknown as { ym: { a?: ArrayLike<unknown>[] } }).ym.a ?? []).map((args) => Array.from(args)));
const seen = (frame: Frame) => frame.evaluate(() => (window as unknown as { __seen?: unknown[] }).__seen ?? null);

describe("web analytics", () => {
    test("the tag runs in the frame: one script, init first, the queue replayed, the pending goals taken only after the load", async () => {
        let serve!: () => void;
        const held = new Promise<void>((resolve) => (serve = resolve));
        const page = await openWithAnalytics(async (page) => {
            await page.route(tagAddress, async (route) => {
                await held;
                await route.fulfill({ contentType: "text/javascript", body: fakeTag });
            });
        });
        const frame = await analyticsFrame(page);
        await emit(page, "analytics://goal", { goal: "GameDownloadStarted" });
        await frame.waitForFunction(() => ((window as unknown as { ym: { a: unknown[] } }).ym.a.length ?? 0) >= 2, undefined, { polling: 50 });
        assert.deepEqual(await queued(frame), [
            [counter, "init", initOptions],
            [counter, "reachGoal", "GameDownloadStarted"],
        ]);
        assert.deepEqual(await callsOf(page, "consume_pending_analytics_goals"), [], "not before the tag has loaded");

        serve();
        await frame.waitForFunction(() => ((window as unknown as { __seen?: unknown[] }).__seen?.length ?? 0) >= 4, undefined, { polling: 50 });
        await emit(page, "analytics://goal", { goal: "GameDownload25" });
        await frame.waitForFunction(() => ((window as unknown as { __seen: unknown[] }).__seen.length) >= 5, undefined, { polling: 50 });
        assert.deepEqual(await seen(frame), [
            [counter, "init", initOptions],
            [counter, "reachGoal", "GameDownloadStarted"],
            ...pendingGoals.map((goal) => [counter, "reachGoal", goal]),
            [counter, "reachGoal", "GameDownload25"],
        ]);
        assert.equal(await frame.evaluate(() => (window as unknown as { __tagScripts: number }).__tagScripts), 1);
        assert.equal(await page.locator("script[src*='metrika']").count(), 0, "the page itself never holds the tag");
        assert.equal(await page.locator("iframe").count(), 1);
        assert.equal(await page.locator("iframe").getAttribute("sandbox"), "allow-scripts");

        const reach = await frame.evaluate(() => {
            const reachable = (read: () => unknown) => {
                try {
                    return typeof read();
                } catch {
                    return "blocked";
                }
            };
            const own = window as unknown as Record<string, unknown>;
            const parent = window.parent as unknown as Record<string, unknown>;
            return {
                origin: window.origin,
                webkit: typeof own.webkit,
                entry: typeof own.__TERVAK__,
                parentEntry: reachable(() => parent.__TERVAK__),
                parentWebkit: reachable(() => parent.webkit),
                parentDocument: reachable(() => window.parent.document),
            };
        });
        assert.deepEqual(reach, { origin: "null", webkit: "undefined", entry: "undefined", parentEntry: "blocked", parentWebkit: "blocked", parentDocument: "blocked" });
        // The frame's own policy lets the tag reach its own host and no other.
        const refused = await frame.evaluate(
            () =>
                new Promise((resolve) => {
                    document.addEventListener("securitypolicyviolation", (event) => resolve([event.effectiveDirective, event.blockedURI]), { once: true });
                    const script = document.createElement("script");
                    script.src = "https://elsewhere.example/more.js";
                    document.head.appendChild(script);
                }),
        );
        assert.deepEqual(refused, ["script-src-elem", "https://elsewhere.example/more.js"]);
        await page.close();
    });

    test("with the host unreachable goals only queue and the pending goals stay for a later start", async () => {
        let tagFailed: Promise<unknown> | undefined;
        const page = await openWithAnalytics(async (page) => {
            tagFailed = page.waitForEvent("requestfailed", (request) => request.url() === tagAddress);
        });
        const frame = await analyticsFrame(page);
        await tagFailed;
        await emit(page, "analytics://goal", { goal: "AuthorizationStarted" });
        await frame.waitForFunction(() => ((window as unknown as { ym: { a: unknown[] } }).ym.a.length ?? 0) >= 2, undefined, { polling: 50 });
        // Time for a load that had not failed to take the pending goals.
        await page.waitForTimeout(200);
        assert.equal(await seen(frame), null, "no tag took the queue");
        assert.deepEqual(await callsOf(page, "consume_pending_analytics_goals"), []);
        await page.close();
    });
});
