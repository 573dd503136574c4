// The main button, its progress panel and the game operations in the built
// page, driven by progress events injected as the shell sends them.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import type { Page } from "playwright-core";
import type { LauncherState, ProgressPayload } from "../src/native-records";
import { type Look, unlike } from "./support/computed-look";
import { launcherState, progress } from "./support/records";
import { browserForTests, emit, failure, ok, queue, release, standingAnswers, testOutput } from "./support/shell-page";

const browser = browserForTests();

async function openPage(fields: Partial<LauncherState>): Promise<Page> {
    return browser.open({
        ...standingAnswers(launcherState({ installedVersion: "1.4.0", setupCompleted: true, ...fields })),
        toggle_game_download_pause: ok(true),
    });
}

const sendProgress = (page: Page, fields: Partial<ProgressPayload>) => emit(page, "launcher://progress", progress(fields));
const buttonText = (page: Page) => page.locator(".download-button").innerText();
const shoot = (page: Page, name: string) => page.screenshot({ path: path.join(testOutput, `game-${name}.png`) });

const amber = "rgb(255, 176, 0)";
const goldFill = { "background-image": "linear-gradient(rgb(215, 163, 77), rgb(188, 142, 65))", color: "rgb(35, 35, 35)" };
const backdrop = { "background-color": "rgba(0, 0, 0, 0.3)", "backdrop-filter": "blur(10px)", "z-index": "40" };
const card = { width: "562px", "background-color": "rgb(21, 21, 21)", "border-top-style": "none", "border-radius": "16px", padding: "32px", "box-shadow": "none" };
const title = { color: amber, "text-transform": "uppercase", "font-size": "24px", "font-weight": "800", "letter-spacing": "1.92px", "text-align": "center" };

// The cancel-download confirmation: an overlay card like the uninstall one.
const cancelConfirmationLook: Look = {
    ".cancel-download-confirmation": backdrop,
    ".cancel-download-card": card,
    ".cancel-download-logo": { width: "370px", height: "93px" },
    ".cancel-download-title": { ...title, "line-height": "28.8px" },
    ".cancel-download-copy": { "max-width": "490px", "margin-top": "18px", "margin-bottom": "0px", "font-size": "16px", "line-height": "24px", color: "rgba(245, 242, 235, 0.72)" },
    ".cancel-download-actions": { "justify-content": "center", "column-gap": "12px", "margin-top": "30px" },
    ".cancel-download-actions .secondary-button:not(.launcher-update-button)": { width: "220px", height: "64px", ...goldFill },
    ".cancel-download-actions .launcher-update-button": {
        width: "220px",
        height: "64px",
        "background-image": "none",
        "background-color": "rgba(0, 0, 0, 0)",
        "border-top": "2px solid rgb(240, 182, 84)",
        color: "rgb(240, 182, 84)",
    },
};

// The offline-launch overlay: the plain card of the settings backdrop.
const offlineLaunchLook: Look = {
    ".offline-launch-backdrop": backdrop,
    ".offline-launch-modal": card,
    ".offline-launch-modal h2": { ...title, "margin-bottom": "24px" },
    ".offline-launch-modal .settings-message": { "font-size": "13px", "font-weight": "750", "line-height": "17.55px", color: amber, "margin-top": "12px" },
    ".offline-launch-modal .action-row": { display: "grid", "grid-template-columns": "498px", "row-gap": "16px", "margin-top": "16px", "margin-bottom": "18px" },
    ".offline-launch-modal .settings-choose-folder-button": { width: "498px", height: "64px", ...goldFill },
    ".offline-launch-modal .settings-choose-folder-button svg": { width: "20px", height: "20px" },
    ".offline-launch-modal .action-row .secondary-button": goldFill,
};

// Presses the main button of a page whose game is not installed and holds the install.
async function startInstall(page: Page) {
    await queue(page, "install_or_update", "hold");
    await page.click(".download-button");
}

const downloading: Partial<ProgressPayload> = {
    workflow: "install",
    activity: "reconciling_files",
    progress: 37.6,
    completedBytes: 1_288_490_189,
    totalBytes: 3_435_973_837,
    speedBytesPerSecond: 9_437_184,
    estimatedRemainingSeconds: 230,
};

describe("installing the game", () => {
    test("a full disk offers the settings; other failures do not", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        await queue(page, "install_or_update", failure("HTTP 404"), failure("Недостаточно свободного места: нужно 12,0 ГБ"));
        await page.click(".download-button");
        await page.waitForSelector(".hero-error");
        assert.equal(await page.locator(".hero-error-settings").count(), 0);
        await page.click(".download-button");
        await page.waitForSelector(".hero-error-settings");
        assert.equal(
            await page.getByRole("alert").innerText(),
            "Недостаточно свободного места: нужно 12,0 ГБ Поменять папку установки можно в настройках",
        );
        assert.equal(await page.getByRole("button", { name: "Открыть настройки" }).getAttribute("data-tooltip"), "Настройки");
        await shoot(page, "no-free-space");
        await page.close();
    });

    test("not installed: the button offers the download", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        assert.equal(await buttonText(page), "Скачать игру");
        await shoot(page, "not-installed");
        await page.close();
    });

    test("the panel's texts, bar and controls through a download, a pause and a cancel", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        await startInstall(page);
        await sendProgress(page, { phase: "checking_files", activity: "reconciling_files", workflow: "install", indeterminate: true, progress: null, message: "data/pak01.pak" });
        const track = page.locator(".hero-progress-track");
        await page.waitForSelector(".hero-progress-track.is-indeterminate");
        assert.equal(await track.getAttribute("aria-valuenow"), null);
        assert.equal(await page.locator(".hero-progress-fill").evaluate((bar) => (bar as HTMLElement).style.width), "32%");
        assert.equal(await page.locator(".hero-progress-checking").innerText(), "data/pak01.pak");
        assert.equal(await buttonText(page), "Установка игры…");
        await shoot(page, "checking");

        await sendProgress(page, { ...downloading, phase: "downloading" });
        await page.waitForSelector(".hero-progress-speed");
        assert.equal(
            await page.locator(".hero-progress-label").innerText(),
            "Загружаем файлы игры: 1,20 ГБ / 3,20 ГБ на скорости 9,00 МБ/сек — Осталось примерно 3 минуты 50 сек.",
        );
        assert.equal(await page.locator(".hero-progress-stage").innerText(), "Скачивание");
        assert.equal(await track.getAttribute("aria-valuenow"), "38");
        assert.equal(await track.getAttribute("aria-valuetext"), "Скачивание. Загружаем файлы игры: 1,20 ГБ / 3,20 ГБ");
        const button = page.locator(".download-button");
        assert.equal(await button.isDisabled(), true);
        assert.match((await button.getAttribute("class")) ?? "", /download-outline-button/);
        assert.equal(await page.locator(".cancel-download-button").count(), 0);
        await shoot(page, "downloading");

        // A line too long for the hero ends in an ellipsis instead of wrapping.
        await sendProgress(page, { ...downloading, phase: "downloading", activity: "x", message: "Очень длинное сообщение ".repeat(12) });
        // Another line shows once it has lasted the panel's hold.
        await page.waitForFunction(() => document.querySelector(".hero-progress-label")?.textContent?.includes("Очень длинное сообщение"));
        const label = page.locator(".hero-progress-label");
        const cut = await label.evaluate((line) => ({ overflow: getComputedStyle(line).textOverflow, clipped: line.scrollWidth > line.clientWidth, height: line.clientHeight }));
        assert.deepEqual([cut.overflow, cut.clipped], ["ellipsis", true]);
        assert.ok(cut.height <= 20, `one line, ${cut.height}px`);
        await sendProgress(page, { ...downloading, phase: "downloading", completedBytes: 1_300_000_000 });

        await page.click(".pause-download-button");
        await page.waitForSelector(".hero-progress-track.is-paused");
        assert.equal(await page.locator(".pause-download-button").getAttribute("aria-label"), "Продолжить загрузку");
        assert.equal(await page.locator(".hero-progress-paused").textContent(), " — обновление приостановлено");
        assert.equal(await page.locator(".hero-progress-speed").count(), 0);
        await shoot(page, "paused");

        await page.click(".cancel-download-button");
        const dialog = page.getByRole("dialog", { name: "ОТМЕНА ЗАГРУЗКИ" });
        await dialog.waitFor();
        await shoot(page, "cancel-confirmation");
        assert.deepEqual(await unlike(page, cancelConfirmationLook), []);
        const centred = await page.evaluate(() => {
            const cardBox = document.querySelector(".cancel-download-card")!.getBoundingClientRect();
            const buttons = [...document.querySelectorAll(".cancel-download-actions button")].map((button) => button.getBoundingClientRect());
            return Math.abs((buttons[0]!.left + buttons.at(-1)!.right) / 2 - (cardBox.left + cardBox.right) / 2);
        });
        assert.ok(centred < 0.5, `the buttons sit ${centred} px off the card's middle`);
        await page.keyboard.press("Escape");
        await page.mouse.click(20, 450);
        assert.equal(await dialog.count(), 1);
        await dialog.getByRole("button", { name: "Продолжить" }).click();
        assert.equal(await dialog.count(), 0);
        assert.equal(await page.locator(".cancel-download-button").count(), 1);

        await page.click(".cancel-download-button");
        await queue(page, "cancel_game_download", "hold");
        await dialog.getByRole("button", { name: "Отменить" }).click();
        const pause = page.locator(".pause-download-button");
        await page.waitForFunction(() => document.querySelector<HTMLButtonElement>(".pause-download-button")?.disabled === true);
        assert.equal(await pause.getAttribute("aria-label"), "Приостановить загрузку");
        await release(page, "cancel_game_download", ok(null));
        await release(page, "install_or_update", failure("Загрузка отменена пользователем"));
        await page.waitForFunction(() => document.querySelector(".hero-status") === null);
        assert.equal(await buttonText(page), "Скачать игру");
        assert.equal(await page.locator(".hero-error").count(), 0);
        await page.close();
    });

    test("the pause button's tooltip names what it does now, also under a pointer that has not moved since the press", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        await startInstall(page);
        await sendProgress(page, { ...downloading, phase: "downloading" });
        const tooltip = (name: string) =>
            page.waitForFunction((name) => {
                const shown = getComputedStyle(document.querySelector(".pause-download-button")!, "::after");
                return shown.visibility === "visible" && shown.opacity === "1" && shown.content === JSON.stringify(name);
            }, name);
        await page.hover(".pause-download-button");
        await tooltip("Приостановить загрузку");
        await queue(page, "toggle_game_download_pause", ok(true), ok(false));
        await page.click(".pause-download-button");
        await tooltip("Продолжить загрузку");
        await shoot(page, "pause-tooltip");
        await page.click(".pause-download-button");
        await tooltip("Приостановить загрузку");
        assert.equal(await page.locator(".pause-download-button").getAttribute("title"), null, "no second tooltip of the web view's");
        await page.close();
    });

    test("a failed pause keeps the download's locks; a cancel confirmation left open goes when the download ends on its own", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        await startInstall(page);
        await sendProgress(page, { ...downloading, phase: "downloading" });
        await queue(page, "toggle_game_download_pause", failure("Загрузка уже завершается"));
        await page.click(".pause-download-button");
        await page.waitForSelector(".hero-error");
        assert.equal(await page.getByRole("alert").innerText(), "Загрузка уже завершается");
        const locks = () =>
            page.evaluate(() =>
                [".download-button", ".hero-settings-button", ".topbar-logout"].map((selector) => {
                    // The main button is marked unavailable, not disabled, so that it keeps the focus.
                    const button = document.querySelector<HTMLButtonElement>(selector)!;
                    return button.disabled || button.getAttribute("aria-disabled") === "true";
                }),
            );
        assert.deepEqual(await locks(), [true, true, true]);
        assert.equal(await buttonText(page), "Установка игры…");
        await shoot(page, "pause-failed");

        await page.click(".pause-download-button");
        await page.waitForSelector(".cancel-download-button");
        assert.equal(await page.locator(".hero-error").count(), 0, "a working pause takes the old failure away");
        await page.click(".cancel-download-button");
        const dialog = page.getByRole("dialog", { name: "ОТМЕНА ЗАГРУЗКИ" });
        await dialog.waitFor();
        await release(page, "install_or_update", ok(launcherState({ installedVersion: "1.4.0", setupCompleted: true })));
        await dialog.waitFor({ state: "detached" });
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Играть");
        await page.close();
    });

    test("components: only the skip button; the last progress stays 350 ms after the answer", async () => {
        const page = await openPage({ phase: "not_installed", installedVersion: null });
        await startInstall(page);
        await queue(page, "skip_component_installation", "hold");
        await sendProgress(page, { phase: "installing_components", activity: "installing_components", workflow: "install", progress: 96, message: "Microsoft Visual C++ 2015-2022" });
        await page.waitForSelector(".skip-components-button");
        assert.equal(await page.locator(".download-controls").count(), 0);
        await shoot(page, "components");
        await page.click(".skip-components-button");
        await release(page, "skip_component_installation", ok(null));
        await page.waitForFunction(() => document.querySelector(".hero-status") !== null);

        // The page's own record of each change, so that the browser's polling adds no delay. The
        // linger is measured from a moment before the answer: on a loaded machine the button may
        // render well after the answer, while the linger's timer starts with the answer itself.
        await page.evaluate(() => {
            const log: { at: number; panel: boolean; text: string }[] = [];
            Object.assign(window, { __changes: log });
            new MutationObserver(() =>
                log.push({
                    at: performance.now(),
                    panel: document.querySelector(".hero-status") !== null,
                    text: document.querySelector(".download-button")?.textContent ?? "",
                }),
            ).observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        const beforeAnswer = await page.evaluate(() => performance.now());
        await release(page, "install_or_update", ok(launcherState({ installedVersion: "1.4.0", setupCompleted: true })));
        await page.waitForFunction(() => document.querySelector(".hero-status") === null);
        const changes = await page.evaluate(() => (window as unknown as { __changes: { at: number; panel: boolean; text: string }[] }).__changes);
        const answered = changes.find((change) => change.text === "Играть");
        const gone = changes.find((change) => !change.panel);
        assert.ok(answered && gone, JSON.stringify(changes));
        assert.equal(answered.panel, true, "the button follows the answer while the panel stays");
        assert.ok(gone.at - beforeAnswer >= 349, `panel left ${gone.at - beforeAnswer} ms after the answer`);
        await page.close();
    });
});

describe("launching the game", () => {
    test("ready, then running until the game exits", async () => {
        const page = await openPage({});
        assert.equal(await buttonText(page), "Играть");
        await shoot(page, "ready");
        await page.click(".download-button");
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Игра запущена");
        assert.equal(await page.locator(".download-button").isDisabled(), true);
        await shoot(page, "running");
        await emit(page, "game://exited", null);
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Играть");
        await page.close();
    });

    test("offline checks offer the launch; a game that exits before the answer is not left running", async () => {
        const page = await openPage({});
        await queue(page, "check_launcher_update", failure("error sending request for url"));
        await queue(page, "launch_game", "hold");
        await page.click(".download-button");
        const overlay = page.getByRole("dialog", { name: "Не удалось проверить обновления" });
        await overlay.waitFor();
        await shoot(page, "offline");
        assert.deepEqual(await unlike(page, offlineLaunchLook), []);
        assert.equal(await page.locator(".offline-launch-modal .action-row button").first().innerText(), "Запустить игру");
        await page.keyboard.press("Escape");
        assert.equal(await overlay.count(), 1);
        await overlay.getByRole("button", { name: "Запустить игру" }).click();
        await emit(page, "game://exited", null);
        await release(page, "launch_game", ok(null));
        await page.waitForFunction(() => document.querySelector(".download-button")?.textContent === "Играть");
        const launches = await page.evaluate(() => (window as unknown as { __calls: { name: string; args: unknown }[] }).__calls.filter((call) => call.name === "launch_game"));
        assert.deepEqual(launches.map((call) => call.args), [{}]);
        await page.close();
    });

    test("a refused check shows the server's text and offers a retry", async () => {
        const page = await openPage({});
        await queue(page, "check_game_update", failure("HTTP 401 Unauthorized"));
        await page.click(".download-button");
        await page.waitForSelector(".hero-error");
        assert.equal(await page.getByRole("alert").innerText(), "HTTP 401 Unauthorized");
        assert.equal(await buttonText(page), "Повторить");
        assert.equal(await page.locator(".offline-launch-modal").count(), 0);
        await shoot(page, "error");
        await page.close();
    });
});
