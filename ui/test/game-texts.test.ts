import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { LauncherState, ProgressPayload } from "../src/native-records";
import { describeFailure, isRefusedCheckText, isUserCancelText, mainActionVerb, phaseText } from "../src/state/failure-text";
import { busyLabel, mainButtonLabelFor, mainButtonText } from "../src/state/main-button";
import type { Phase } from "../src/state/phase";
import { activityText, formatBytes, formatRemaining, pluralRu, progressTexts, stageLabel } from "../src/state/progress-text";
import { launcherState, progress } from "./support/records";

const nbsp = "\u00a0";

describe("main button label", () => {
    const cases: [string, Partial<LauncherState>, boolean, boolean, boolean, string][] = [
        // name, state fields, game running, launcher update, game update, key
        ["signed out wins over all", { isAuthenticated: false }, true, true, true, "ВОЙТИ"],
        ["launcher update over a running game", {}, true, true, true, "ОБНОВИТЬ ЛАУНЧЕР"],
        ["running game over a game update", {}, true, false, true, "ИГРА ЗАПУЩЕНА"],
        ["game update over the phase", { phase: "error" }, false, false, true, "ОБНОВИТЬ ИГРУ"],
        ["ready", {}, false, false, false, "НАЧАТЬ ИГРУ"],
        ["paused install", { phase: "installation_paused" }, false, false, false, "ПРОДОЛЖИТЬ УСТАНОВКУ"],
        ["downloading", { phase: "downloading" }, false, false, false, "ЗАГРУЗКА"],
        ["patching", { phase: "patching" }, false, false, false, "ПРИМЕНЕНИЕ ОБНОВЛЕНИЯ"],
        ["extracting", { phase: "extracting" }, false, false, false, "РАСПАКОВКА"],
        ["components", { phase: "installing_components" }, false, false, false, "УСТАНОВКА КОМПОНЕНТОВ"],
        ["error", { phase: "error" }, false, false, false, "ПОВТОРИТЬ"],
        ["not installed", { phase: "not_installed" }, false, false, false, "УСТАНОВИТЬ"],
        ["checking files", { phase: "checking_files" }, false, false, false, "УСТАНОВИТЬ"],
        ["launching", { phase: "launching" }, false, false, false, "УСТАНОВИТЬ"],
    ];
    for (const [name, fields, running, launcherUpdate, gameUpdate, key] of cases)
        test(name, () => assert.equal(mainButtonLabelFor(launcherState(fields), running, launcherUpdate, gameUpdate), key));

    test("visible texts of the keys", () => {
        assert.equal(mainButtonText["НАЧАТЬ ИГРУ"], "Играть");
        assert.equal(mainButtonText["УСТАНОВИТЬ"], "Скачать игру");
        assert.equal(mainButtonText["ПОВТОРИТЬ"], "Повторить");
    });
});

describe("busy label", () => {
    const cases: [Phase, ProgressPayload | null, string][] = [
        ["launching", progress({ workflow: "update" }), "Запуск игры…"],
        ["downloading", progress({ workflow: "update" }), "Обновление игры…"],
        ["checking_files", progress({ workflow: "repair" }), "Проверка файлов…"],
        ["downloading", progress({ workflow: "install" }), "Установка игры…"],
        ["downloading", progress(), "Подготовка…"],
        ["checking_updates", null, "Подготовка…"],
    ];
    for (const [phase, payload, text] of cases)
        test(`${phase} ${payload?.workflow ?? "none"}`, () => assert.equal(busyLabel(phase, payload), text));
});

describe("failure classes", () => {
    const offline = `Нет подключения к интернету. Не удалось ${mainActionVerb}. Проверьте соединение и повторите попытку.`;
    const described: [string, string][] = [
        ["error sending request for url (https://cdn)", offline],
        ["Operation TIMEOUT", offline],
        ["operation timed out", offline],
        ["Network Error", offline],
        ["failed to lookup address: dns", offline],
        ["Не удалось получить manifest лаунчера: 500", offline],
        ["could not connect", offline],
        ["Недостаточно свободного места на диске", "Недостаточно свободного места на диске"],
        ["HTTP 404", "HTTP 404"],
        // The address names where the request went, not how it failed.
        ["HTTP status server error (503 Service Unavailable) for url (https://connect.example:8443/dns/manifest.json)",
            "HTTP status server error (503 Service Unavailable) for url (https://connect.example:8443/dns/manifest.json)"],
    ];
    for (const [text, shown] of described)
        test(`describes ${text}`, () => assert.equal(describeFailure(text, mainActionVerb), shown));

    test("the player's cancel anywhere in the text", () => {
        assert.equal(isUserCancelText("Загрузка отменена пользователем"), true);
        assert.equal(isUserCancelText("Ошибка: Загрузка отменена пользователем."), true);
        assert.equal(isUserCancelText("загрузка отменена"), false);
    });

    const refused: [string, boolean][] = [
        ["HTTP 401", true],
        ["403 Forbidden", true],
        ["UNAUTHORIZED", true],
        ["Некорректный ответ сервера", true],
        ["HTTP 500", false],
        ["error sending request", false],
        ["HTTP status client error (401 Unauthorized) for url (https://127.0.0.1:8443/manifest.json)", true],
        // A port, a path or a size that holds the digits is no status.
        ["HTTP status server error (503 Service Unavailable) for url (https://127.0.0.1:44013/tervak/demo/manifest.json)", false],
        ["HTTP status server error (502 Bad Gateway) for url (https://cdn.example/forbidden/unauthorized/manifest.json)", false],
        ["Не удалось получить manifest: получено 14037 байт", false],
    ];
    for (const [text, isRefused] of refused)
        test(`refused check: ${text}`, () => assert.equal(isRefusedCheckText(text), isRefused));

    test("status texts by phase", () => {
        assert.equal(phaseText(launcherState(), progress({ message: "Загрузка файлов" })), "Загрузка файлов");
        assert.equal(phaseText(launcherState({ phase: "not_installed" }), null), "Игра не установлена");
        assert.equal(phaseText(launcherState({ phase: "error", message: "" }), null), "Ошибка лаунчера");
        assert.equal(phaseText(launcherState({ phase: "launching", message: "" }), null), "Проверка состояния");
    });
});

describe("progress numbers", () => {
    const bytes: [number, string][] = [
        [-5, "0 Б"],
        [0, "0 Б"],
        [1023, `1${nbsp}023 Б`],
        [1024, "1,00 КБ"],
        [1536, "1,50 КБ"],
        [10_240, "10,0 КБ"],
        [15_728_640, "15,0 МБ"],
        [1024 ** 4 * 2048, `2${nbsp}048,0 ТБ`],
    ];
    for (const [count, text] of bytes)
        test(`formatBytes ${count}`, () => assert.equal(formatBytes(count), text));

    const remaining: [number, string][] = [
        [1, "меньше минуты"],
        [45, "меньше минуты"],
        [55, "1 минута"],
        [61, "1 минута 10 сек."],
        [125, "2 минуты 10 сек."],
        [599, "10 минут"],
        [601, "11 минут"],
        [660, "11 минут"],
        [1260, "21 минута"],
        [3601, "1 час 1 минута"],
        [7500, "2 часа 5 минут"],
        [22 * 3600, "22 часа"],
    ];
    for (const [seconds, text] of remaining)
        test(`formatRemaining ${seconds}`, () => assert.equal(formatRemaining(seconds), text));

    test("pluralRu", () => {
        const forms = (n: number) => pluralRu(n, "час", "часа", "часов");
        assert.deepEqual(
            [0, 1, 2, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, 112].map(forms),
            ["часов", "час", "часа", "часа", "часов", "часов", "часов", "часов", "час", "часа", "часов", "час", "часов", "часов"],
        );
    });
});

describe("stage and activity", () => {
    const stages: [Partial<ProgressPayload>, string][] = [
        [{ stage: "prepare", activity: "downloading_update" }, "Подготовка"],
        [{ stage: "finalize", activity: "downloading_update" }, "Завершение"],
        [{ activity: "downloading_update" }, "Скачивание"],
        [{ activity: "reconciling_files" }, "Скачивание"],
        [{ activity: "applying_update" }, "Обновление"],
        [{ activity: "verifying_game_files" }, "Проверка файлов игры"],
        [{ workflow: "repair" }, "Проверка файлов игры"],
        [{ activity: "installing_components" }, "Установка файлов"],
    ];
    for (const [fields, text] of stages)
        test(`stage ${JSON.stringify(fields)}`, () => assert.equal(stageLabel(progress(fields)), text));

    const activities: [Partial<ProgressPayload>, string][] = [
        [{ activity: "preparing", workflow: "update" }, "Подготавливаем обновление игры"],
        [{ activity: "preparing", workflow: "repair" }, "Подготавливаем проверку файлов"],
        [{ activity: "preparing" }, "Подготавливаем установку игры"],
        [{ activity: "downloading_update" }, "Скачиваем пакет обновления"],
        [{ activity: "downloading_update", phase: "patching" }, "Проверяем пакет обновления"],
        [{ activity: "extracting_update" }, "Распаковываем пакет обновления"],
        [{ activity: "verifying_update" }, "Проверяем пакет обновления"],
        [{ activity: "applying_update" }, "Применяем обновление"],
        [{ activity: "reconciling_files", workflow: "update" }, "Догружаем недостающие файлы"],
        [{ activity: "reconciling_files", workflow: "repair" }, "Восстанавливаем недостающие файлы"],
        [{ activity: "reconciling_files", workflow: "install" }, "Загружаем файлы игры"],
        [{ activity: "reconciling_files", phase: "checking_files" }, "Подготавливаем файлы к загрузке"],
        [{ activity: "verifying_game_files" }, "Проверяем файлы игры"],
        [{ activity: "finalizing", workflow: "update" }, "Завершаем обновление"],
        [{ activity: "finalizing", workflow: "repair" }, "Завершаем проверку файлов"],
        [{ activity: "finalizing" }, "Завершаем установку"],
        [{ activity: "installing_components" }, "Устанавливаем дополнительные компоненты"],
        [{ activity: "something_new", message: "Новое дело" }, "Новое дело"],
        [{ message: "Без дела" }, "Без дела"],
    ];
    for (const [fields, text] of activities)
        test(`activity ${JSON.stringify(fields)}`, () => assert.equal(activityText(progress(fields)), text));
});

describe("panel lines", () => {
    const download = progress({
        activity: "reconciling_files",
        workflow: "install",
        completedBytes: 1536,
        totalBytes: 15_728_640,
        speedBytesPerSecond: 2048,
        estimatedRemainingSeconds: 125,
    });

    test("fresh download: bytes, speed and remaining time, no detail", () => {
        const texts = progressTexts(download, false, true);
        assert.equal(texts.mainLine, "Загружаем файлы игры: 1,50 КБ / 15,0 МБ");
        assert.equal(texts.speed, "2,00 КБ/сек");
        assert.equal(texts.remaining, "Осталось примерно 2 минуты 10 сек.");
        assert.equal(texts.detail, null);
        assert.equal(texts.valueText, "Скачивание. Загружаем файлы игры: 1,50 КБ / 15,0 МБ");
    });

    test("stale download: the waiting text replaces the figures", () => {
        const texts = progressTexts(download, false, false);
        assert.equal(texts.speed, null);
        assert.equal(texts.remaining, null);
        assert.equal(texts.detail, "Операция продолжается. Проверяем, какие файлы необходимо догрузить…");
        const update = progressTexts({ ...download, activity: "downloading_update" }, false, false);
        assert.equal(update.detail, "Загрузка продолжается. Получаем следующую часть пакета обновления…");
    });

    test("paused download: suffix, no figures, no waiting text", () => {
        const texts = progressTexts(download, true, true);
        assert.equal(texts.pauseSuffix, " — обновление приостановлено");
        assert.deepEqual([texts.speed, texts.remaining, texts.detail], [null, null, null]);
        assert.equal(texts.valueText.endsWith(" — обновление приостановлено"), true);
        assert.equal(progressTexts({ ...download, phase: "patching" }, true, true).pauseSuffix, " — приостановка запрошена, после текущей операции");
    });

    test("a retry shows whether fresh or not", () => {
        for (const fresh of [true, false])
            assert.equal(progressTexts({ ...download, message: "Повторная попытка 2 из 5" }, false, fresh).detail, "Повторная попытка загрузки…");
    });

    test("detail is the message only where it adds something", () => {
        const checking = progress({ phase: "checking_files", activity: "reconciling_files", message: "data/pak01.pak" });
        assert.equal(progressTexts(checking, false, false).mainLine, "Подготавливаем файлы к загрузке");
        assert.equal(progressTexts(checking, false, false).detail, "data/pak01.pak");
        assert.equal(progressTexts(progress({ phase: "extracting", activity: "unknown", message: "Шаг" }), false, false).detail, null);
        assert.equal(progressTexts(progress({ phase: "extracting", activity: "verifying_update", message: "x" }), false, false).detail, null);
    });

    test("percent is limited to 0..100", () => {
        assert.equal(progressTexts(progress({ progress: 140 }), false, true).percent, 100);
        assert.equal(progressTexts(progress({ progress: null }), false, true).percent, 0);
        assert.equal(progressTexts(progress({ progress: -3 }), false, true).percent, 0);
    });
});
