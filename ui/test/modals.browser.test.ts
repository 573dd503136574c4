// Every overlay and dialog owns the keyboard while it is shown, in the built
// page: the focus moves into it, Tab and Shift+Tab go round inside it, what
// it covers takes no focus, and closing it gives the focus back.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import type { Page } from "playwright-core";
import type { LauncherState } from "../src/native-records";
import { launcherState, progress } from "./support/records";
import { browserForTests, emit, failure, ok, queue, release, standingAnswers, testOutput, type Reply } from "./support/shell-page";

const browser = browserForTests();

const other = { installDir: "C:\\Games\\Tervak", launcherPath: "C:\\Games\\Tervak\\Tervak.exe", version: "2.8.0" };
const debqa = (fields: Partial<LauncherState>) =>
    launcherState({ setupCompleted: true, debqaEnabled: true, gameSource: "test2", oauthEnvironment: "stage", ...fields });

interface ModalCase {
    name: string;
    state: LauncherState;
    answers?: Record<string, Reply>;
    ready?: string;
    // Brings the modal up as the player does; answers when it is shown.
    open?: (page: Page) => Promise<void>;
    modal: string;
    // The control that has the focus once the modal is shown.
    first: string;
    // A control of the modal that closes it on Enter, and the control the
    // focus goes back to then.
    closer?: string;
    returnsTo?: string;
    // A press beside its card closes it (the settings' backdrop).
    pressBesideCloses?: boolean;
}

async function signInPressed(page: Page) {
    await page.locator("input.eula-consent").check();
    await page.locator("input.privacy-policy-consent").check();
    await page.click(".yandex-login-button");
}

const cases: ModalCase[] = [
    {
        name: "first-run install overlay",
        state: launcherState({ setupCompleted: false }),
        ready: ".first-run-install-card",
        modal: ".first-run-install",
        first: "#first-run-path",
    },
    {
        name: "already-installed overlay",
        state: launcherState({ setupCompleted: false }),
        answers: { get_system_launcher_installation: ok(other) },
        ready: ".installed-launcher-card",
        modal: ".first-run:has(.installed-launcher-card)",
        first: ".installed-launcher-close",
    },
    {
        name: "uninstall overlay",
        state: launcherState({ setupCompleted: true, installedVersion: "1.4.0" }),
        answers: { is_uninstall_requested: ok(true) },
        ready: ".uninstall-confirm-card",
        modal: ".first-run:has(.uninstall-confirm-card)",
        first: ".uninstall-confirm-actions .secondary-button:not(.launcher-update-button)",
    },
    {
        name: "cancel-download question",
        state: launcherState({ setupCompleted: true, phase: "not_installed" }),
        answers: { toggle_game_download_pause: ok(true) },
        open: async (page) => {
            await queue(page, "install_or_update", "hold");
            await page.click(".download-button");
            await emit(page, "launcher://progress", progress({ workflow: "install" }));
            await page.click(".pause-download-button");
            await page.click(".cancel-download-button");
        },
        modal: ".cancel-download-confirmation",
        first: ".cancel-download-actions .secondary-button:not(.launcher-update-button)",
        closer: ".cancel-download-actions .secondary-button:not(.launcher-update-button)",
        returnsTo: ".cancel-download-button",
    },
    {
        name: "settings dialog",
        state: launcherState({ setupCompleted: true, installedVersion: "1.4.0" }),
        open: (page) => page.click(".hero-settings-button"),
        modal: ".settings-modal-backdrop:has(.settings-dialog)",
        first: "#settings-tab-general",
        closer: ".settings-dialog .settings-modal-close",
        returnsTo: ".hero-settings-button",
        pressBesideCloses: true,
    },
    {
        name: "delete-game confirmation",
        state: launcherState({ setupCompleted: true, installedVersion: "1.4.0", currentPath: "/home/player/Games/Tervak" }),
        open: async (page) => {
            await page.click(".hero-settings-button");
            await page.getByRole("tab", { name: "Игра" }).click();
            await page.click(".settings-danger-button");
        },
        modal: ".game-delete-confirmation",
        first: ".game-delete-actions .secondary-button",
        closer: ".game-delete-actions .secondary-button",
        returnsTo: ".settings-danger-button",
        pressBesideCloses: true,
    },
    {
        name: "offline-launch dialog",
        state: launcherState({ setupCompleted: true, installedVersion: "1.4.0" }),
        // Pressed from the keyboard; the checks take a moment, and the main
        // button that had the focus is disabled while they run.
        open: async (page) => {
            await queue(page, "check_launcher_update", "hold");
            await page.focus(".download-button");
            await page.keyboard.press("Enter");
            await page.waitForSelector('.download-button[aria-disabled="true"]');
            await release(page, "check_launcher_update", failure("error sending request for url"));
        },
        modal: ".offline-launch-backdrop",
        first: ".offline-launch-modal .settings-choose-folder-button",
        closer: ".offline-launch-modal .secondary-button",
        returnsTo: ".download-button",
    },
    {
        name: "OAuth environment dialog",
        state: debqa({ isAuthenticated: false, phase: "unauthorized", oauthEnvironmentSelectionRequired: true }),
        ready: ".yandex-login-button",
        open: signInPressed,
        modal: ".game-source-dialog:has(.oauth-environment-card)",
        first: ".oauth-environment-card input:checked",
        closer: ".oauth-environment-card .confirmation-actions .secondary-button:not(.launcher-update-button)",
        returnsTo: ".yandex-login-button",
    },
    {
        name: "game-source dialog",
        state: debqa({ phase: "not_installed" }),
        open: (page) => page.click(".download-button"),
        modal: ".game-source-dialog:has(.game-source-card)",
        first: ".game-source-card input:checked",
        closer: ".game-source-card .confirmation-actions .secondary-button",
        returnsTo: ".download-button",
    },
    {
        name: "executable choice dialog",
        state: debqa({ installedVersion: "1.4.0", debqaIgnoreManifestExecutable: true }),
        open: (page) => page.click(".download-button"),
        modal: ".first-run:has(#executable-title)",
        first: ".first-run:has(#executable-title) .secondary-button:first-child",
        closer: ".first-run:has(#executable-title) .secondary-button:first-child",
        returnsTo: ".download-button",
    },
];

const focusable = "a[href], button, input, select, textarea, [tabindex]";

// Where the focus is: inside the modal (and which of its controls), or outside.
function focusIn(page: Page, modal: string) {
    return page.evaluate((modal) => {
        const active = document.activeElement;
        return { inside: active !== null && active !== document.body && document.querySelector(modal)!.contains(active), active: active?.outerHTML.slice(0, 80) ?? "" };
    }, modal);
}

describe("a shown modal owns the keyboard", () => {
    for (const row of cases)
        test(row.name, async () => {
            const page = await browser.open({ ...standingAnswers(row.state), ...row.answers }, row.ready === undefined ? {} : { ready: row.ready });
            await row.open?.(page);
            await page.waitForSelector(row.modal);
            await page.waitForFunction((first) => document.activeElement?.matches(first) === true, row.first);

            // Nothing outside the modal can take the focus.
            const reachable = await page.evaluate(
                ([modal, focusable]) =>
                    [...document.querySelectorAll(focusable)]
                        .filter((element) => !document.querySelector(modal)!.contains(element) && element.closest("[inert]") === null)
                        .map((element) => element.outerHTML.slice(0, 80)),
                [row.modal, focusable] as const,
            );
            assert.deepEqual(reachable, [], "every control the modal covers is inert");

            // Tab and Shift+Tab go round more than once and never leave it.
            const stops = await page.locator(row.modal).locator(focusable).count();
            for (const key of ["Tab", "Shift+Tab"])
                for (let press = 0; press < stops + 2; press++) {
                    await page.keyboard.press(key);
                    const where = await focusIn(page, row.modal);
                    assert.ok(where.inside, `${key} #${press + 1} left the modal for ${where.active}`);
                }
            await page.screenshot({ path: path.join(testOutput, `modal-${row.name.replaceAll(" ", "-")}.png`), animations: "disabled" });

            if (row.closer !== undefined) {
                await page.locator(row.closer).press("Enter");
                await page.waitForSelector(row.modal, { state: "detached" });
                if (row.returnsTo !== undefined)
                    await page.waitForFunction((back) => document.activeElement?.matches(back) === true, row.returnsTo);
                if ((await page.locator("[data-modal]").count()) === 0)
                    assert.equal(await page.locator("[inert]").count(), 0, "nothing stays inert once the last one is closed");
            }
            await page.close();
        });
});

// A spot of the window where a press lands on the modal's full-window layer
// itself, beside its card.
function spotBeside(page: Page, modal: string) {
    return page.evaluate((modal) => {
        const layer = document.querySelector(modal)!;
        const spots = [
            { x: 12, y: 450 },
            { x: 1488, y: 450 },
            { x: 750, y: 12 },
            { x: 750, y: 888 },
        ];
        return spots.find((spot) => document.elementFromPoint(spot.x, spot.y) === layer) ?? null;
    }, modal);
}

describe("a press beside a modal's card leaves the focus where it was", () => {
    for (const row of cases.filter((row) => row.pressBesideCloses !== true))
        test(row.name, async () => {
            const page = await browser.open({ ...standingAnswers(row.state), ...row.answers }, row.ready === undefined ? {} : { ready: row.ready });
            await row.open?.(page);
            await page.waitForSelector(row.modal);
            await page.waitForFunction((first) => document.activeElement?.matches(first) === true, row.first);
            // Not the control the modal starts on, where a keeper that only
            // gave the first control back would pass too.
            await page.keyboard.press("Tab");
            const before = await focusIn(page, row.modal);
            assert.ok(before.inside);
            const spot = await spotBeside(page, row.modal);
            assert.ok(spot, "a spot of the layer lies beside the card");
            await page.mouse.click(spot.x, spot.y);
            await page.waitForSelector(row.modal);
            const after = await focusIn(page, row.modal);
            assert.deepEqual(after, before, "the focus stays on the control that had it");
            await page.close();
        });
});
