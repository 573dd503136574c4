// Debian's Chromium, headless, driven by playwright-core: no browser is
// downloaded and nothing leaves the machine.

import { chromium } from "playwright-core";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

export const chromiumPath = process.env.TERVAK_CHROMIUM ?? "/usr/bin/chromium";

// Answers the browser context and a function that closes it and removes its
// profile folder.
export async function launchChromium({ width = 1500, height = 900, reducedMotion = "no-preference" } = {}) {
    const profile = await mkdtemp(path.join(os.tmpdir(), "tervak-page-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: [
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            // A sandboxed frame kept in the page's own process, where the
            // tests' routes see its requests too.
            "--disable-features=IsolateSandboxedIframes",
        ],
        viewport: { width, height },
        deviceScaleFactor: 1,
        reducedMotion,
    });
    const close = async () => {
        await context.close();
        await rm(profile, { recursive: true, force: true });
    };
    return { context, close };
}
