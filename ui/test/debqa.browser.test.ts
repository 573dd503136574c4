// The debug-QA dialogs and the DEBQA tab in the built page, with a fake shell
// behind the bridge: what each sends, and what each shows.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import type { Page } from "playwright-core";
import type { LauncherState } from "../src/native-records";
import { contrast, fillsUnder, paintedColour, unlike } from "./support/computed-look";
import { launcherState } from "./support/records";
import { browserForTests, callsOf, failure, ok, queue, standingAnswers, testOutput } from "./support/shell-page";

const browser = browserForTests();

const debqa = (fields: Partial<LauncherState>) =>
    launcherState({ setupCompleted: true, debqaEnabled: true, gameSource: "test2", oauthEnvironment: "stage", ...fields });
const shoot = (page: Page, name: string) => page.screenshot({ path: path.join(testOutput, `debqa-${name}.png`), animations: "disabled" });
const choose = (page: Page, label: string) => page.locator(".game-source-option", { hasText: label }).click();

describe("debug-QA dialogs", () => {
    test("the OAuth environment is asked before the first sign-in; Отмена starts nothing", async () => {
        const state = debqa({ isAuthenticated: false, phase: "unauthorized", oauthEnvironmentSelectionRequired: true });
        const page = await browser.open(
            { ...standingAnswers(state), start_yandex_login: ok({ state: "st-1" }), finish_yandex_login: ok({ ok: false }) },
            { ready: ".auth-screen" },
        );
        await page.locator("input.eula-consent").check();
        await page.locator("input.privacy-policy-consent").check();
        await page.click(".yandex-login-button");
        const dialog = page.getByRole("dialog", { name: "Окружение авторизации" });
        await dialog.waitFor();
        assert.equal(await page.getByRole("radio", { name: "Stage", exact: true }).isChecked(), true, "the stored environment is preselected");
        await shoot(page, "oauth");
        await dialog.getByRole("button", { name: "Отмена" }).click();
        assert.equal(await dialog.count(), 0);

        await page.click(".yandex-login-button");
        await queue(page, "set_debqa_oauth_environment", failure("Настройка доступна только при debqa: true"));
        await choose(page, "Prod");
        await dialog.getByRole("button", { name: "Продолжить" }).click();
        await page.waitForSelector(".oauth-environment-card .first-run-error");
        assert.equal(await page.locator(".first-run-error").innerText(), "Настройка доступна только при debqa: true");
        assert.deepEqual(await callsOf(page, "start_yandex_login"), [], "no sign-in after a refusal");

        await queue(page, "set_debqa_oauth_environment", ok({ ...state, oauthEnvironment: "prod", oauthEnvironmentSelectionRequired: false }));
        await dialog.getByRole("button", { name: "Продолжить" }).click();
        await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((call) => call.name === "start_yandex_login"));
        assert.equal(await dialog.count(), 0);
        assert.deepEqual(await callsOf(page, "set_debqa_oauth_environment"), [{ environment: "prod" }, { environment: "prod" }]);
        await page.close();
    });

    test("the game source: refusals keep the dialog, a local folder installs nothing, a channel installs at once", async () => {
        const page = await browser.open(standingAnswers(debqa({ phase: "not_installed" })));
        await page.click(".download-button");
        const dialog = page.getByRole("dialog", { name: "Источник игры" });
        await dialog.waitFor();
        assert.equal(await page.getByRole("radio", { name: /^test2/ }).isChecked(), true, "opens on the current source");
        assert.equal(await page.locator(".game-source-option", { hasText: "test1" }).locator("small").innerText(), "https://cdn.tervak.ru/tervak/test1/manifest.json");
        await shoot(page, "source");

        await choose(page, "custom");
        const example = new URL((await page.locator("#custom-manifest-url").getAttribute("placeholder"))!);
        assert.deepEqual([example.protocol, example.pathname], ["https:", "/manifest.json"], "an example address ending in /manifest.json");
        await page.fill("#custom-manifest-url", "http://cdn.example.com/manifest.json");
        await queue(page, "select_game_source", failure("Custom manifest должен быть HTTPS URL без учётных данных"));
        await dialog.getByRole("button", { name: "Скачать игру" }).click();
        await page.waitForSelector(".game-source-card .settings-message");
        assert.equal(await page.locator(".game-source-card .settings-message").innerText(), "Custom manifest должен быть HTTPS URL без учётных данных");
        await shoot(page, "source-custom");

        await choose(page, "local");
        assert.equal(await dialog.locator(".first-run-submit").innerText(), "ВЫБРАТЬ ПАПКУ");
        await queue(page, "folder_picker_default_path", ok("/home/player/Games/Tervak"));
        await queue(page, "plugin:dialog|open", ok("/games/local"));
        await dialog.getByRole("button", { name: "Выбрать папку" }).first().click();
        await page.waitForFunction(() => document.querySelector<HTMLInputElement>("#local-game-dir")?.value === "/games/local");
        assert.equal(await page.locator(".game-source-card .settings-message").count(), 0, "a chosen folder clears the line");
        assert.deepEqual(await callsOf(page, "folder_picker_default_path"), [{ path: "" }]);
        const local = debqa({ phase: "ready", gameSource: "local", installedVersion: "local", currentPath: "/games/local" });
        await queue(page, "select_game_source", ok(local));
        await dialog.locator(".first-run-submit").click();
        await dialog.waitFor({ state: "detached" });
        assert.deepEqual(await callsOf(page, "select_game_source"), [
            { selection: { source: "custom", customUrl: "http://cdn.example.com/manifest.json" } },
            { selection: { source: "local", localDir: "/games/local" } },
        ]);
        assert.deepEqual(await callsOf(page, "install_or_update"), []);

        // From the DEBQA tab the source dialog lies above the settings.
        await page.click(".hero-settings-button");
        await page.getByRole("tab", { name: "DEBQA" }).click();
        assert.equal(await page.locator(".settings-debqa-source button").textContent(), " Источник игры: local");
        await shoot(page, "tab");
        await page.click(".settings-debqa-source button");
        await choose(page, "test1");
        await queue(page, "select_game_source", ok(debqa({ phase: "not_installed", gameSource: "test1" })));
        await queue(page, "install_or_update", failure("HTTP 500 Internal Server Error"));
        await dialog.locator(".first-run-submit").click();
        await page.waitForSelector(".hero-error");
        assert.equal(await page.locator(".hero-error").innerText(), "HTTP 500 Internal Server Error");
        assert.deepEqual((await callsOf(page, "select_game_source")).at(-1), { selection: { source: "test1" } });
        assert.equal(await dialog.count(), 0);
        assert.equal(await page.locator(".download-button").isDisabled(), false, "the main button is usable again");
        await page.close();
    });

    test("DEBQA switches send their value and flip back on failure; another environment closes the settings", async () => {
        const page = await browser.open(standingAnswers(debqa({ installedVersion: "1.4.0" })));
        await page.click(".hero-settings-button");
        await page.getByRole("tab", { name: "Общие" }).press("End");
        assert.equal(await page.locator(".settings-content-header h3").innerText(), "DEBQA", "End reaches the fifth tab");
        const checkUpdates = page.locator(".settings-options-card input").first();
        await queue(page, "set_debqa_check_updates", failure("Настройка доступна только при debqa: true"));
        await page.locator(".settings-options-card .shortcut-option").first().click();
        await page.waitForSelector(".settings-debqa-section .settings-message");
        assert.equal(await checkUpdates.isChecked(), false, "back to the stored state");
        await queue(page, "set_debqa_ignore_manifest_executable", ok(debqa({ installedVersion: "1.4.0", debqaIgnoreManifestExecutable: true })));
        await page.locator(".settings-options-card .shortcut-option").nth(1).click();
        await page.waitForFunction(() => document.querySelectorAll<HTMLInputElement>(".settings-options-card input")[1]!.checked);
        assert.deepEqual(await callsOf(page, "set_debqa_check_updates"), [{ enabled: true }]);
        assert.deepEqual(await callsOf(page, "set_debqa_ignore_manifest_executable"), [{ enabled: true }]);

        // The list's own keys: Escape closes only the list, the settings stay.
        await page.locator("#oauth-environment").press("ArrowDown");
        await page.waitForFunction(() => document.activeElement?.matches('[role="option"][aria-selected="true"]') === true);
        assert.equal(await page.locator('[role="option"]:focus').innerText(), "Stage");
        await page.keyboard.press("Escape");
        assert.equal(await page.locator(".oauth-environment-options").count(), 0);
        assert.equal(await page.locator(".settings-dialog").count(), 1);
        // The environment already stored, chosen again, keeps the player signed in and closes the settings.
        await queue(page, "set_debqa_oauth_environment", ok(debqa({ installedVersion: "1.4.0" })));
        await page.click("#oauth-environment");
        await page.getByRole("option", { name: "Stage", exact: true }).click();
        await page.waitForSelector(".settings-dialog", { state: "detached" });
        assert.equal(await page.locator(".hero").count(), 1, "still signed in");
        await page.click(".hero-settings-button");
        await page.getByRole("tab", { name: "DEBQA" }).click();
        // Another one, from the keyboard, signs the player out and closes them too.
        await queue(page, "set_debqa_oauth_environment", ok(debqa({ isAuthenticated: false, phase: "unauthorized", oauthEnvironment: "prod" })));
        await page.locator("#oauth-environment").press("ArrowDown");
        await page.keyboard.press("End");
        await page.keyboard.press("Enter");
        await page.waitForSelector(".auth-screen");
        assert.equal(await page.locator(".settings-dialog").count(), 0);
        assert.deepEqual(await callsOf(page, "set_debqa_oauth_environment"), [{ environment: "stage" }, { environment: "prod" }]);
        await page.close();
    });

    test("the environment list and the source choices are drawn by the page and read on their cards", async () => {
        const page = await browser.open(standingAnswers(debqa({ installedVersion: "1.4.0", oauthEnvironment: "stage-4" })));
        await page.click(".hero-settings-button");
        await page.getByRole("tab", { name: "DEBQA" }).click();
        // The path field's fill and border, which the web view shows only on a list it does not
        // leave to the desktop theme; the arrow is the page's own then.
        const list = "#oauth-environment";
        assert.deepEqual(
            await unlike(page, {
                [list]: {
                    appearance: "none",
                    "background-color": "rgba(7, 8, 10, 0.82)",
                    border: "1px solid rgba(255, 255, 255, 0.22)",
                    "border-radius": "6px",
                    color: "rgb(255, 255, 255)",
                    "background-repeat": "no-repeat",
                },
            }),
            [],
        );
        const style = (selector: string, property: string) => page.locator(selector).first().evaluate((element, property) => getComputedStyle(element).getPropertyValue(property), property);
        assert.match(await style(list, "background-image"), /^url\("data:image\/svg\+xml,/, "the arrow");
        const under = await fillsUnder(page, list);
        const onList = contrast(paintedColour([...under, await style(list, "color")]), paintedColour(under));
        assert.ok(onList >= 4.5, `the list's text reads on its fill (${onList.toFixed(1)}:1)`);
        // The open list, which the page draws: each entry reads on the list's fill.
        await page.click(list);
        await shoot(page, "environment-list-open");
        const entries = await page.locator('.oauth-environment-options [role="option"]').evaluateAll((options) =>
            options.map((option) => [getComputedStyle(option.parentElement!).backgroundColor, getComputedStyle(option).color]),
        );
        assert.equal(entries.length, 3);
        for (const [fill, colour] of entries) {
            const onEntry = contrast(paintedColour([fill!, colour!]), paintedColour([fill!]));
            assert.ok(onEntry >= 4.5, `an open entry reads on its fill (${colour} on ${fill}: ${onEntry.toFixed(1)}:1)`);
        }

        await page.click(".settings-debqa-source button");
        await page.getByRole("dialog", { name: "Источник игры" }).waitFor();
        const unticked = ".game-source-option input:not(:checked)";
        const gold = "rgb(240, 182, 84)";
        assert.deepEqual(
            await unlike(page, {
                [unticked]: { appearance: "none", width: "17px", height: "17px", "border-radius": "50%", "background-image": "none" },
                ".game-source-option input:checked": { appearance: "none", "border-top-color": gold, "background-image": `radial-gradient(circle, ${gold} 3.5px, rgba(0, 0, 0, 0) 4px)` },
            }),
            [],
        );
        const card = await fillsUnder(page, unticked);
        const ringOnCard = contrast(paintedColour([...card, await style(unticked, "border-top-color")]), paintedColour(card));
        assert.ok(ringOnCard >= 3, `an unticked choice's ring shows on the card (${ringOnCard.toFixed(1)}:1)`);
        // A choice reached with the keyboard shows the amber ring.
        await choose(page, "test1");
        await page.keyboard.press("ArrowDown");
        assert.equal(await page.getByRole("radio", { name: /^test2/ }).isChecked(), true);
        const focused = ":focus-visible";
        const ring = await Promise.all(["outline-style", "outline-width", "outline-color", "outline-offset"].map((property) => style(focused, property)));
        assert.deepEqual(ring, ["solid", "2px", "rgb(255, 176, 0)", "2px"]);
        await shoot(page, "source-focused");
        await page.close();
    });

    test("the executable is chosen before a launch; Отмена launches nothing", async () => {
        const page = await browser.open(standingAnswers(debqa({ installedVersion: "1.4.0", debqaIgnoreManifestExecutable: true })));
        await page.click(".download-button");
        const dialog = page.getByRole("dialog", { name: "Запуск игры" });
        await dialog.waitFor();
        await shoot(page, "executable");
        await dialog.getByRole("button", { name: "Отмена" }).click();
        await page.click(".download-button");
        await dialog.getByRole("button", { name: "Development" }).click();
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Игра запущена");
        assert.deepEqual(await callsOf(page, "launch_game"), [{ variant: "development" }]);
        assert.deepEqual(await callsOf(page, "check_game_update"), [{}], "only the start-up check, none before this launch");
        await page.close();
    });
});
