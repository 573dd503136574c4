// A fake shell for the browser tests: the message handler the page calls,
// installed before the page's script runs, and the test's hold on it.

import { mkdir } from "node:fs/promises";
import type { Server } from "node:http";
import path from "node:path";
import { after, before } from "node:test";
import type { BrowserContext, Page } from "playwright-core";
import type { LauncherSettings, LauncherState } from "../../src/native-records";
import { launchChromium } from "../../tools/chromium.mjs";
import { launcherSettings, launcherUpdate } from "./records";
import { originOf, serveDist } from "./serve-dist";

const root = process.env.TERVAK_UI_ROOT ?? process.cwd();
export const testOutput = path.join(root, "test-output");

export type Reply = { ok: true; value: unknown } | { ok: false; error: string } | "hold";
export const ok = (value: unknown): Reply => ({ ok: true, value });
export const failure = (error: string): Reply => ({ ok: false, error });

// The shell's message handler: a reply queued for a command is used once, then
// the standing answer; "hold" keeps the call open until the test releases it.
// Like the shell, it answers the page's own frame only, never a frame inside it.
export function fakeShell(standing: Record<string, Reply>) {
    if (window !== window.top)
        return;
    const globals = window as unknown as Record<string, unknown>;
    const queued: Record<string, Reply[]> = {};
    const held: Record<string, ((reply: unknown) => void)[]> = {};
    const calls: { name: string; args: unknown }[] = [];
    Object.assign(globals, { __queued: queued, __held: held, __calls: calls });
    globals.webkit = {
        messageHandlers: {
            tervak: {
                postMessage(envelope: { name: string; args: unknown }) {
                    calls.push(envelope);
                    const reply = queued[envelope.name]?.shift() ?? standing[envelope.name] ?? { ok: true, value: null };
                    if (reply !== "hold")
                        return Promise.resolve(reply);
                    return new Promise((resolve) => (held[envelope.name] ??= []).push(resolve));
                },
            },
        },
    };
}

export function queue(page: Page, name: string, ...replies: Reply[]) {
    return page.evaluate(
        ([name, replies]) => {
            const queued = (window as unknown as { __queued: Record<string, unknown[]> }).__queued;
            (queued[name] ??= []).push(...replies);
        },
        [name, replies] as const,
    );
}

export async function release(page: Page, name: string, reply: Reply) {
    await page.waitForFunction((name) => ((window as unknown as { __held: Record<string, unknown[]> }).__held[name] ?? []).length > 0, name);
    await page.evaluate(
        ([name, reply]) => (window as unknown as { __held: Record<string, ((r: unknown) => void)[]> }).__held[name]!.shift()!(reply),
        [name, reply] as const,
    );
}

export function emit(page: Page, name: string, payload: unknown) {
    return page.evaluate(
        ([name, payload]) => (window as unknown as { __TERVAK__: { emit: (n: string, p: unknown) => void } }).__TERVAK__.emit(name, payload),
        [name, payload] as const,
    );
}

export function calls(page: Page) {
    return page.evaluate(() => (window as unknown as { __calls: { name: string; args: unknown }[] }).__calls);
}

export function callsOf(page: Page, name: string) {
    return page.evaluate((name) => (window as unknown as { __calls: { name: string; args: unknown }[] }).__calls.filter((call) => call.name === name).map((call) => call.args), name);
}

// What the shell answers a started page that is signed in and up to date.
export function standingAnswers(state: LauncherState, settings: LauncherSettings = launcherSettings()): Record<string, Reply> {
    return {
        get_launcher_state: ok(state),
        get_launcher_settings: ok(settings),
        check_launcher_update: ok(launcherUpdate(false)),
        check_game_update: ok({ updateAvailable: false, latestVersion: "1.4.0" }),
        is_game_running: ok(false),
        is_uninstall_requested: ok(false),
        get_system_launcher_installation: ok(null),
        consume_pending_oauth_deep_link: ok(null),
        consume_pending_analytics_goals: ok([]),
    };
}

interface OpenOptions {
    ready?: string;
    prepare?: (page: Page) => Promise<void>;
}

// Serves the built page and starts Debian's Chromium before the file's tests,
// and ends both after them. Nothing but the page's own origin is reached.
export function browserForTests() {
    let server: Server | undefined;
    let browser: { context: BrowserContext; close: () => Promise<void> } | undefined;
    let origin = "";
    before(async () => {
        server = await serveDist(path.join(root, "dist"));
        origin = originOf(server);
        browser = await launchChromium({ width: 1500, height: 900 });
        await browser.context.route("**/*", (route) =>
            route.request().url().startsWith(origin) || route.request().url().startsWith("data:") ? route.continue() : route.abort(),
        );
        await mkdir(testOutput, { recursive: true });
    });
    after(async () => {
        await browser?.close();
        server?.close();
    });
    return {
        // A page of 1500 × 900 with reduced motion behind a shell that answers
        // `answers`, once `ready` shows and its fonts and pictures are there;
        // `prepare` runs before the page starts.
        async open(answers: Record<string, Reply>, { ready = ".hero .download-button", prepare }: OpenOptions = {}): Promise<Page> {
            const page = await browser!.context.newPage();
            await prepare?.(page);
            // Every wait is on a condition; the bound only ends a test that is stuck, and
            // a loaded machine (the page tests run beside the native ones) needs room.
            page.setDefaultTimeout(30_000);
            await page.setViewportSize({ width: 1500, height: 900 });
            await page.emulateMedia({ reducedMotion: "reduce" });
            await page.addInitScript(fakeShell, answers);
            // The page's load also waits for the analytics frame, which a test may hold.
            await page.goto(`${origin}/`, { waitUntil: "domcontentloaded" });
            await page.waitForSelector(ready);
            await page.evaluate(async () => {
                await document.fonts.ready;
                await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
            });
            return page;
        },
    };
}
