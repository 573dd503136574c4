// Every text of the progress panel, from one payload and two flags.

import type { ProgressPayload } from "../native-records";

const byteUnits = ["Б", "КБ", "МБ", "ГБ", "ТБ"];

export function formatBytes(count: number): string {
    let value = Math.max(0, count);
    let unit = 0;
    while (value >= 1024 && unit < byteUnits.length - 1) {
        value /= 1024;
        unit += 1;
    }
    const decimals = unit === 0 ? 0 : value >= 10 ? 1 : 2;
    const number = value.toLocaleString("ru-RU", { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    return `${number} ${byteUnits[unit]}`;
}

export function pluralRu(n: number, one: string, few: string, many: string): string {
    const hundreds = n % 100;
    if (hundreds >= 11 && hundreds <= 14)
        return many;
    const tens = n % 10;
    if (tens === 1)
        return one;
    if (tens >= 2 && tens <= 4)
        return few;
    return many;
}

const minutes = (n: number) => `${n} ${pluralRu(n, "минута", "минуты", "минут")}`;

export function formatRemaining(seconds: number): string {
    const step = seconds < 600 ? 10 : 60;
    const rounded = Math.ceil(seconds / step) * step;
    if (rounded < 60)
        return "меньше минуты";
    const wholeMinutes = Math.floor(rounded / 60);
    if (wholeMinutes < 60) {
        const leftSeconds = rounded % 60;
        return leftSeconds > 0 ? `${minutes(wholeMinutes)} ${leftSeconds} сек.` : minutes(wholeMinutes);
    }
    const hours = Math.floor(wholeMinutes / 60);
    const leftMinutes = wholeMinutes % 60;
    const hoursText = `${hours} ${pluralRu(hours, "час", "часа", "часов")}`;
    return leftMinutes > 0 ? `${hoursText} ${minutes(leftMinutes)}` : hoursText;
}

export function stageLabel(payload: ProgressPayload): string {
    if (payload.stage === "prepare")
        return "Подготовка";
    if (payload.stage === "finalize")
        return "Завершение";
    switch (payload.activity) {
        case "downloading_update":
        case "reconciling_files":
            return "Скачивание";
        case "extracting_update":
        case "verifying_update":
        case "applying_update":
            return "Обновление";
        case "verifying_game_files":
            return "Проверка файлов игры";
    }
    return payload.workflow === "repair" ? "Проверка файлов игры" : "Установка файлов";
}

function byWorkflow(payload: ProgressPayload, update: string, repair: string, otherwise: string): string {
    return payload.workflow === "update" ? update : payload.workflow === "repair" ? repair : otherwise;
}

export function activityText(payload: ProgressPayload): string {
    const downloading = payload.phase === "downloading";
    switch (payload.activity) {
        case "preparing":
            return byWorkflow(payload, "Подготавливаем обновление игры", "Подготавливаем проверку файлов", "Подготавливаем установку игры");
        case "downloading_update":
            return downloading ? "Скачиваем пакет обновления" : "Проверяем пакет обновления";
        case "extracting_update":
            return "Распаковываем пакет обновления";
        case "verifying_update":
            return "Проверяем пакет обновления";
        case "applying_update":
            return "Применяем обновление";
        case "reconciling_files":
            if (!downloading)
                return "Подготавливаем файлы к загрузке";
            return byWorkflow(payload, "Догружаем недостающие файлы", "Восстанавливаем недостающие файлы", "Загружаем файлы игры");
        case "verifying_game_files":
            return "Проверяем файлы игры";
        case "finalizing":
            return byWorkflow(payload, "Завершаем обновление", "Завершаем проверку файлов", "Завершаем установку");
        case "installing_components":
            return "Устанавливаем дополнительные компоненты";
        default:
            return payload.message;
    }
}

// Activities whose message only repeats what the main line already says.
const quietActivities = new Set(["downloading_update", "extracting_update", "verifying_update", "applying_update", "verifying_game_files"]);

export interface ProgressTexts {
    stage: string;
    mainLine: string;
    pauseSuffix: string | null;
    speed: string | null;
    remaining: string | null;
    detail: string | null;
    // The bar's fill in percent, 0..100.
    percent: number;
    valueText: string;
}

export function progressTexts(payload: ProgressPayload, paused: boolean, metricsFresh: boolean): ProgressTexts {
    const downloading = payload.phase === "downloading";
    const activity = activityText(payload);
    const { completedBytes, totalBytes } = payload;
    const mainLine =
        typeof completedBytes === "number" && typeof totalBytes === "number"
            ? `${activity}: ${formatBytes(completedBytes)} / ${formatBytes(totalBytes)}`
            : activity;
    const live = !paused && downloading && metricsFresh;
    const speedValue = payload.speedBytesPerSecond;
    const speed = live && typeof speedValue === "number" && speedValue > 0 ? `${formatBytes(speedValue)}/сек` : null;
    const left = payload.estimatedRemainingSeconds;
    const remaining =
        live && typeof left === "number" && Number.isFinite(left) && left > 0 ? `Осталось примерно ${formatRemaining(left)}` : null;
    const retry = downloading && payload.message.startsWith("Повторная попытка") ? "Повторная попытка загрузки…" : null;
    const waiting =
        !paused && downloading && !metricsFresh && retry === null
            ? payload.activity === "downloading_update"
                ? "Загрузка продолжается. Получаем следующую часть пакета обновления…"
                : "Операция продолжается. Проверяем, какие файлы необходимо догрузить…"
            : null;
    const quiet =
        quietActivities.has(payload.activity ?? "") ||
        (payload.activity === "reconciling_files" && downloading) ||
        payload.message === activity ||
        payload.message === mainLine;
    const extra = quiet ? null : payload.message;
    const pauseSuffix = paused
        ? downloading
            ? " — обновление приостановлено"
            : " — приостановка запрошена, после текущей операции"
        : null;
    const stage = stageLabel(payload);
    return {
        stage,
        mainLine,
        pauseSuffix,
        speed,
        remaining,
        detail: retry ?? waiting ?? (extra || null),
        percent: Math.min(100, Math.max(0, payload.progress ?? 0)),
        valueText: `${stage}. ${mainLine}${pauseSuffix ?? ""}`,
    };
}
