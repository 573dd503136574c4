// The settings dialog in the built page, with a fake shell behind the bridge.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import type { Page } from "playwright-core";
import type { LauncherSettings, LauncherState } from "../src/native-records";
import { launcherSettings, launcherState } from "./support/records";
import { browserForTests, callsOf, failure, ok, queue, release, standingAnswers, testOutput, type Reply } from "./support/shell-page";

const browser = browserForTests();

interface Setup {
    state?: Partial<LauncherState>;
    settings?: Partial<LauncherSettings>;
    // Answers in place of the standing ones, from the page's start.
    first?: Record<string, Reply>;
}

async function openSettings({ state = {}, settings = {}, first = {} }: Setup = {}): Promise<Page> {
    const answers = standingAnswers(
        launcherState({ installedVersion: "1.4.0", currentPath: "/home/player/Games/Tervak", setupCompleted: true, ...state }),
        launcherSettings(settings),
    );
    const page = await browser.open({ ...answers, ...first });
    await page.click(".hero-settings-button");
    await page.waitForSelector(".settings-dialog");
    return page;
}

const shoot = (page: Page, name: string) => page.screenshot({ path: path.join(testOutput, `settings-${name}.png`), animations: "disabled" });
const message = (page: Page) => page.locator(".settings-tab-panel .settings-message").innerText();
const tab = (page: Page, name: string) => page.getByRole("tab", { name });
// Whether the element lies wholly inside the visible part of the open tab
// (to the pixel: the tab scrolls by whole ones).
const inPanelView = (page: Page, selector: string) =>
    page.locator(selector).evaluate((element) => {
        const shown = element.getBoundingClientRect();
        const panel = element.closest(".settings-tab-panel")!.getBoundingClientRect();
        return shown.height > 0 && shown.top >= panel.top - 1 && shown.bottom <= panel.bottom + 1;
    });
// Presses a radio choice where the player does, on its row.
const choose = (page: Page, label: string) => page.locator(".settings-radio-option", { hasText: label }).click();

describe("the settings dialog", () => {
    test("before the settings arrive everything shows its default, disabled; then Общие saves one switch at a time", async () => {
        const page = await openSettings({ first: { get_launcher_settings: "hold" } });
        const switches = page.getByRole("switch");
        const minimize = page.getByRole("radio", { name: /Свернуть в область уведомлений/ });
        assert.deepEqual(await switches.evaluateAll((inputs) => inputs.map((input) => [(input as HTMLInputElement).checked, (input as HTMLInputElement).disabled])), [
            [true, true],
            [true, true],
        ]);
        assert.deepEqual([await minimize.isChecked(), await minimize.isDisabled()], [true, true]);
        const dialog = await page.locator(".settings-dialog").boundingBox();
        assert.deepEqual([dialog!.x, dialog!.y, dialog!.width, dialog!.height], [290, 165, 920, 570]);
        await shoot(page, "general-loading");
        await tab(page, "Загрузка").click();
        assert.equal(await page.getByRole("radio", { checked: true }).count(), 0, "neither speed radio is selected");
        const field = page.getByRole("textbox", { name: "Ограничение скорости загрузки в килобайтах в секунду" });
        assert.deepEqual([await field.inputValue(), await field.isDisabled()], ["4096", true]);
        const card = await page.locator(".settings-download-card").evaluate((element) => getComputedStyle(element).opacity);
        assert.equal(card, "0.55");

        await release(page, "get_launcher_settings", ok(launcherSettings({ launchAtStartup: true, reopenAfterGameExit: false })));
        await tab(page, "Общие").click();
        await page.waitForFunction(() => !document.querySelector<HTMLInputElement>('[role="switch"]')!.disabled);
        await queue(page, "set_launch_at_startup", failure("Не удалось включить автозапуск: доступ запрещён"));
        await page.locator(".settings-preference-row").first().click();
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent?.startsWith("Не удалось"));
        assert.equal(await message(page), "Не удалось включить автозапуск: доступ запрещён");
        assert.equal(await switches.first().isChecked(), true, "a failed save flips the switch back");
        assert.deepEqual(await callsOf(page, "set_launch_at_startup"), [{ enabled: false }]);

        await queue(page, "set_reopen_after_game_exit", "hold");
        await page.getByText("Открывать лаунчер после выхода из игры").click();
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent === "Сохранение...");
        // Busy, not disabled, while saving: the control keeps the focus and ignores presses.
        assert.equal(await switches.nth(1).getAttribute("aria-disabled"), "true", "busy while saving");
        assert.equal(await page.locator(".settings-close-card").getAttribute("aria-disabled"), "true");
        assert.equal(await page.locator(".settings-close-card").evaluate((group) => getComputedStyle(group).opacity), "0.55");
        // Forced: the pointer's press reaches the busy controls as the player's would.
        await page.locator(".settings-preference-row").first().click({ force: true });
        await page.locator(".settings-radio-option", { hasText: "Выйти из лаунчера" }).click({ force: true });
        assert.deepEqual(await callsOf(page, "set_launch_at_startup"), [{ enabled: false }], "a press during a save sends nothing");
        assert.deepEqual(await callsOf(page, "set_close_action"), []);
        assert.equal(await switches.first().isChecked(), true);
        await release(page, "set_reopen_after_game_exit", ok(launcherSettings({ reopenAfterGameExit: true })));
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent === "Изменение сохранено");
        assert.equal(await switches.nth(1).isChecked(), true);
        await shoot(page, "general");

        await queue(page, "set_close_action", ok(launcherSettings({ reopenAfterGameExit: true, closeAction: "exit" })));
        await choose(page, "Выйти из лаунчера");
        assert.deepEqual(await callsOf(page, "set_close_action"), [{ closeAction: "exit" }]);
        await page.close();
    });

    test("keyboard tabs; the speed field is cleaned, checked and sent only under its rules", async () => {
        const page = await openSettings();
        const selectedTab = () => page.locator('[role="tab"][aria-selected="true"]').innerText();
        await tab(page, "Общие").focus();
        for (const [key, expected] of [
            ["ArrowUp", "О лаунчере"],
            ["ArrowDown", "Общие"],
            ["End", "О лаунчере"],
            ["Home", "Общие"],
            ["ArrowDown", "Загрузка"],
        ] as const) {
            await page.keyboard.press(key);
            assert.equal(await selectedTab(), expected, key);
            assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-selected")), "true", `${key} moves the focus`);
        }
        assert.deepEqual(await page.locator('[role="tab"]').evaluateAll((tabs) => tabs.map((tab) => (tab as HTMLElement).tabIndex)), [-1, 0, -1, -1]);
        assert.equal(await page.locator(".settings-content-header h3").innerText(), "Загрузка");

        const field = page.locator(".settings-speed-input");
        const none = page.getByRole("radio", { name: "Без ограничений" });
        assert.equal(await none.isChecked(), true);
        for (const [typed, shown] of [
            ["12a3", "123"],
            ["0004", "4"],
            ["2000000", "1048576"],
        ] as const) {
            await field.fill("");
            await field.pressSequentially(typed);
            assert.equal(await field.inputValue(), shown, typed);
        }
        // With no limit in force, leaving the field sends nothing.
        await field.fill("2048");
        await page.keyboard.press("Enter");
        assert.equal(await page.evaluate(() => document.activeElement?.className), "settings-speed-input", "Enter keeps the focus in the field");
        assert.deepEqual(await callsOf(page, "set_download_speed_limit"), []);

        await queue(page, "set_download_speed_limit", ok(launcherSettings({ downloadSpeedLimitKbps: 2048 })));
        await choose(page, "Ограничение скорости");
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent === "Изменение сохранено");
        assert.deepEqual(await callsOf(page, "set_download_speed_limit"), [{ downloadSpeedLimitKbps: 2048 }]);
        await shoot(page, "download");
        assert.equal(
            await page.locator(".settings-download-section .settings-field-description").textContent(),
            "Ограничение применяется к общей скорости параллельных загрузок файлов игры. Значение 1 048 576 КБ/с работает как режим без ограничений.",
        );

        for (const typed of ["", "0"]) {
            await field.fill(typed);
            await field.press("Enter");
            assert.equal(await message(page), "Введите целое значение от 1 до 1 048 576 КБ/с", `"${typed}"`);
        }
        await field.fill("x");
        assert.equal(await field.inputValue(), "");
        assert.equal(await message(page), "Введите целое значение от 1 до 1 048 576 КБ/с", "a field left empty keeps the line");
        assert.equal((await callsOf(page, "set_download_speed_limit")).length, 1, "nothing sent out of range");

        // With a limit in force, leaving the field sends it.
        await queue(page, "set_download_speed_limit", ok(launcherSettings({ downloadSpeedLimitKbps: 512 })), ok(launcherSettings({ downloadSpeedLimitKbps: null })));
        await field.fill("512");
        await page.keyboard.press("Tab");
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent === "Изменение сохранено");
        await choose(page, "Без ограничений");
        await page.waitForFunction(() => document.querySelector<HTMLInputElement>(".settings-radio-option input")?.checked);
        assert.deepEqual((await callsOf(page, "set_download_speed_limit")).slice(1), [{ downloadSpeedLimitKbps: 512 }, { downloadSpeedLimitKbps: null }]);
        assert.equal(await field.inputValue(), "512", "no limit keeps the field's text");

        await page.keyboard.press("Escape");
        await page.click(".hero-settings-button");
        assert.equal(await selectedTab(), "Общие", "opens on Общие again");
        assert.equal(await page.locator(".settings-message").count(), 0, "with every line empty");
        await tab(page, "О лаунчере").click();
        assert.equal(await page.locator(".settings-about-version").innerText(), "2.8.59");
        const legal = await page.locator(".settings-legal-card button").evaluateAll((buttons) => buttons.map((button) => button.getAttribute("aria-label")));
        assert.deepEqual(legal, [
            "Лицензионное соглашение, открыть в браузере",
            "Согласие на обработку персональных данных, открыть в браузере",
            "Политика обработки персональных данных, открыть в браузере",
        ]);
        await shoot(page, "about");
        await page.close();
    });

    test("a save keeps the focus on the control the keyboard used, through success and failure, and keys during it do nothing", async () => {
        const page = await openSettings({ settings: { launchAtStartup: true, closeAction: "minimize-to-tray", downloadSpeedLimitKbps: null } });
        const focused = () => page.evaluate(() => (document.activeElement?.closest("label") ?? document.activeElement)?.textContent?.trim().slice(0, 40) ?? "");
        const saved = (text: string) => page.waitForFunction((text) => document.querySelector(".settings-tab-panel .settings-message")?.textContent === text, text);
        const autostart = page.getByRole("switch", { name: /Запускать лаунчер вместе с Windows/ });

        await autostart.focus();
        await queue(page, "set_launch_at_startup", "hold");
        await page.keyboard.press("Space");
        await saved("Сохранение...");
        await page.keyboard.press("Space");
        assert.match(await focused(), /^Запускать лаунчер вместе с Windows/, "the switch keeps the focus while it saves");
        await release(page, "set_launch_at_startup", ok(launcherSettings({ launchAtStartup: false })));
        await saved("Изменение сохранено");
        assert.match(await focused(), /^Запускать лаунчер вместе с Windows/, "and once saved");
        assert.deepEqual(await callsOf(page, "set_launch_at_startup"), [{ enabled: false }], "Space during the save sent nothing");
        await queue(page, "set_launch_at_startup", failure("Не удалось включить автозапуск: доступ запрещён"));
        await page.keyboard.press("Space");
        await saved("Не удалось включить автозапуск: доступ запрещён");
        assert.equal(await autostart.isChecked(), false, "a failed save flips the switch back");
        assert.match(await focused(), /^Запускать лаунчер вместе с Windows/, "and keeps the focus");

        const minimize = page.getByRole("radio", { name: /Свернуть в область уведомлений/ });
        await minimize.focus();
        await queue(page, "set_close_action", "hold");
        await page.keyboard.press("ArrowDown");
        await saved("Сохранение...");
        await page.keyboard.press("ArrowUp");
        assert.match(await focused(), /^Выйти из лаунчера/, "the arrow's choice keeps the focus while it saves");
        await release(page, "set_close_action", ok(launcherSettings({ launchAtStartup: false, closeAction: "exit" })));
        await saved("Изменение сохранено");
        assert.match(await focused(), /^Выйти из лаунчера/);
        assert.deepEqual(await callsOf(page, "set_close_action"), [{ closeAction: "exit" }], "the arrow during the save sent nothing");

        await tab(page, "Загрузка").click();
        await page.getByRole("radio", { name: "Без ограничений" }).focus();
        await queue(page, "set_download_speed_limit", "hold");
        await page.keyboard.press("ArrowDown");
        await saved("Сохранение...");
        assert.match(await focused(), /^Ограничение скорости/);
        await release(page, "set_download_speed_limit", ok(launcherSettings({ closeAction: "exit", downloadSpeedLimitKbps: 4096 })));
        await saved("Изменение сохранено");
        assert.match(await focused(), /^Ограничение скорости/);
        await page.keyboard.press("Tab");
        const field = page.locator(".settings-speed-input");
        assert.equal(await page.evaluate(() => document.activeElement?.className), "settings-speed-input");
        await field.fill("2048");
        await queue(page, "set_download_speed_limit", "hold");
        await page.keyboard.press("Enter");
        await saved("Сохранение...");
        await page.keyboard.type("9");
        assert.equal(await field.inputValue(), "2048", "typing waits for the save");
        await release(page, "set_download_speed_limit", ok(launcherSettings({ closeAction: "exit", downloadSpeedLimitKbps: 2048 })));
        await saved("Изменение сохранено");
        assert.equal(await page.evaluate(() => document.activeElement?.className), "settings-speed-input", "the field keeps the focus");
        await page.keyboard.press("Tab");
        assert.deepEqual((await callsOf(page, "set_download_speed_limit")).slice(1), [{ downloadSpeedLimitKbps: 2048 }], "leaving the saved field sends it no second time");
        await page.close();
    });

    test("Игра: a picked folder is saved; the delete confirmation lies above and Escape closes it first", async () => {
        const page = await openSettings();
        await tab(page, "Игра").click();
        const field = page.locator("#install-dir");
        assert.equal(await field.inputValue(), "/home/player/Games/Tervak");
        await shoot(page, "game");

        await queue(page, "folder_picker_default_path", ok("/mnt"));
        await queue(page, "plugin:dialog|open", ok("/mnt/games"));
        await queue(page, "set_install_dir", ok(launcherSettings({ installDir: "/mnt/games/Tervak" })));
        await field.fill("/mnt");
        await page.getByRole("button", { name: "Выбрать папку" }).first().click();
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent === "Изменение сохранено");
        assert.equal(await field.inputValue(), "/mnt/games/Tervak");
        assert.deepEqual(await callsOf(page, "folder_picker_default_path"), [{ path: "/mnt" }]);
        assert.deepEqual(await callsOf(page, "set_install_dir"), [{ installDir: "/mnt/games" }]);
        assert.equal((await callsOf(page, "get_launcher_state")).length, 2, "the state is loaded again");

        // A refused folder (a full disk) leaves the folder in force, and the field shows it again.
        await queue(page, "plugin:dialog|open", ok("/mnt/full"));
        await queue(page, "set_install_dir", failure("Unable to copy launcher into game folder: No space left on device (os error 28)"));
        await field.fill("/mnt/full");
        await page.getByRole("button", { name: "Выбрать папку" }).first().click();
        await page.waitForFunction(() => document.querySelector(".settings-message")?.textContent?.startsWith("Unable"));
        assert.equal(await message(page), "Unable to copy launcher into game folder: No space left on device (os error 28)");
        assert.equal(await field.inputValue(), "/mnt/games/Tervak");

        await page.getByRole("button", { name: "Удалить", exact: true }).click();
        const confirmation = page.getByRole("dialog", { name: "Удалить игру?" });
        await confirmation.waitFor();
        await page.keyboard.press("Escape");
        assert.equal(await confirmation.count(), 0);
        assert.equal(await page.locator(".settings-dialog").count(), 1, "the settings stay under it");

        await page.getByRole("button", { name: "Удалить", exact: true }).click();
        await queue(page, "delete_game", "hold");
        await confirmation.getByRole("button", { name: "Удалить игру" }).click();
        await page.waitForSelector(".game-delete-confirm-button:disabled");
        await shoot(page, "delete-running");
        const folderControls = page.locator(".settings-game-section .path-input-wrap input, .settings-game-section .path-input-action, .settings-choose-folder-button");
        assert.deepEqual(await folderControls.evaluateAll((controls) => controls.map((control) => (control as HTMLInputElement).disabled)), [true, true, true]);
        await page.keyboard.press("Escape");
        assert.equal(await confirmation.count(), 0, "Escape hides the confirmation even while it runs");
        await release(page, "delete_game", ok(launcherState({ installedVersion: null, currentPath: null, setupCompleted: true })));
        await page.waitForFunction(() => document.querySelector(".settings-game-section > .settings-message")?.textContent === "Игра удалена. Лаунчер и его настройки сохранены");
        assert.deepEqual(await folderControls.evaluateAll((controls) => controls.map((control) => (control as HTMLInputElement).disabled)), [false, false, false]);
        assert.equal(await page.locator(".settings-maintenance-button:disabled").count(), 2);
        assert.ok(await inPanelView(page, ".settings-game-section > .settings-message"), "the result is brought into view");
        await shoot(page, "game-deleted");
        await page.keyboard.press("Escape");
        assert.equal(await page.locator(".settings-dialog").count(), 0);
        await page.close();
    });

    test("every control shows a 2 px amber ring 2 px outside when focused; switch, speed field and delete button in their colours", async () => {
        const page = await openSettings({ state: { debqaEnabled: true } });
        const reached = new Map<string, string>();
        // Walks with the keyboard from the control `first` reaches through every control of `inside`,
        // noting the ring each draws: on itself or, for a hidden check box or radio button, on its mark.
        const walk = async (inside: string, first: "Tab" | "Shift+Tab") => {
            await page.keyboard.press(first);
            for (let step = 0; step < 40; step++) {
                const seen = await page.evaluate((inside) => {
                    const focused = document.activeElement as HTMLElement | null;
                    if (!focused?.closest(inside))
                        return null;
                    const mark = focused.matches("input[type=checkbox], input[type=radio]") ? focused.nextElementSibling! : focused;
                    for (const transition of mark.getAnimations())
                        transition.finish();
                    const style = getComputedStyle(mark);
                    const name = focused.getAttribute("aria-label") || focused.id || (focused.closest("label") ?? focused).textContent!.trim();
                    const kind = focused.closest(".settings-legal-card") ? "legal row" : focused.matches(".settings-speed-input") ? "speed field" : focused.matches("input[type=text], .oauth-environment-select") ? "path field" : "control";
                    const ring = kind === "control" ? `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}` : kind === "legal row" ? style.boxShadow : `${style.borderColor} ${style.boxShadow}`;
                    return { label: `${focused.tagName.toLowerCase()} ${name}`, kind, ring };
                }, inside);
                if (seen === null)
                    return;
                reached.set(seen.label, `${seen.kind}: ${seen.ring}`);
                await page.keyboard.press("Tab");
            }
        };
        // The colours of a control of the open tab or confirmation, when it rests.
        const colours = (selector: string, ...properties: string[]) =>
            page.locator(selector).first().evaluate((element, properties) => properties.map((property) => getComputedStyle(element).getPropertyValue(property)), properties);
        const looks: Record<string, string[]> = {};
        for (const name of ["Общие", "Загрузка", "Игра", "О лаунчере", "DEBQA"]) {
            await tab(page, name).click();
            await walk(".settings-dialog", "Shift+Tab");
            if (name === "Общие") {
                looks.offTrack = await colours(".settings-switch input:not(:checked) + .settings-switch-track", "background-color", "border-color");
                looks.knob = await colours(".settings-switch input:not(:checked) + .settings-switch-track .settings-switch-knob", "background-color");
            } else if (name === "Загрузка")
                looks.speedField = await colours(".settings-speed-input", "transition-property", "transition-duration");
        }
        await tab(page, "Игра").click();
        await page.getByRole("button", { name: "Удалить", exact: true }).click();
        await page.getByRole("dialog", { name: "Удалить игру?" }).waitFor();
        await walk(".game-delete-confirm-card", "Tab");
        looks.deleteButton = await colours(".game-delete-confirm-button", "border-color");
        assert.deepEqual(looks, {
            offTrack: ["rgb(74, 77, 82)", "rgba(255, 255, 255, 0.2)"],
            knob: ["rgb(232, 231, 227)"],
            speedField: ["color, background-color, border-color, box-shadow", "0.14s, 0.14s, 0.14s, 0.14s"],
            deleteButton: ["rgba(225, 89, 74, 0.82)"],
        });

        const rings: Record<string, string> = {
            control: "solid 2px rgb(255, 176, 0) 2px",
            "legal row": "rgb(255, 176, 0) 0px 0px 0px 2px inset",
            "speed field": "rgb(255, 176, 0) rgba(255, 176, 0, 0.18) 0px 0px 0px 2px",
            "path field": "rgba(255, 176, 0, 0.72) rgba(255, 176, 0, 0.16) 0px 0px 0px 2px",
        };
        const unlike = [...reached].filter(([, ring]) => ring !== `${ring.split(":")[0]}: ${rings[ring.split(":")[0]!]}`);
        assert.deepEqual(unlike, []);
        const labels = [...reached.keys()];
        for (const expected of [
            "button Закрыть настройки",
            "button settings-tab-general",
            "input Запускать лаунчер вместе с Windows",
            "input Свернуть в область уведомлений",
            "input Ограничение скорости загрузки в килобайтах в секунду",
            "input install-dir",
            "button Проверить",
            "button Лицензионное соглашение, открыть в браузере",
            "button oauth-environment",
            "input Проверять обновления игры и лаунчера",
            "button Отмена",
            "button Удалить игру",
        ])
            assert.ok(labels.some((label) => label.startsWith(expected)), `${expected} was not reached: ${labels.join(", ")}`);

        await shoot(page, "delete-confirmation");
        await page.close();
    });
});
