// Failure classes by their text: the page has no other way to tell them apart.

import type { LauncherState, ProgressPayload } from "../native-records";

const noConnectionFragments = [
    "network error",
    "error sending request",
    "dns",
    "connection",
    "connect",
    "timeout",
    "timed out",
    "не удалось получить manifest лаунчера",
];

const refusedCheckPattern = /некоррект|401|403|forbidden|unauthorized/i;

export const userCancelText = "Загрузка отменена пользователем";
export const noFreeSpaceText = "Недостаточно свободного места";

export const mainActionVerb = "проверить обновления или скачать игру";
export const launcherUpdateVerb = "проверить или скачать обновление лаунчера";

export function describeFailure(text: string, verbPhrase: string): string {
    const lower = text.toLowerCase();
    if (noConnectionFragments.some((fragment) => lower.includes(fragment)))
        return `Нет подключения к интернету. Не удалось ${verbPhrase}. Проверьте соединение и повторите попытку.`;
    return text;
}

export function isUserCancelText(text: string): boolean {
    return text.includes(userCancelText);
}

export function isRefusedCheckText(text: string): boolean {
    return refusedCheckPattern.test(text);
}

export function phaseText(launcherState: LauncherState, progress: ProgressPayload | null): string {
    if (progress !== null)
        return progress.message;
    switch (launcherState.phase) {
        case "ready":
            return "Готово к запуску";
        case "unauthorized":
            return "Необходима авторизация";
        case "installation_paused":
            return "Установка игры не завершена";
        case "not_installed":
            return "Игра не установлена";
        case "error":
            return launcherState.message || "Ошибка лаунчера";
        default:
            return launcherState.message || "Проверка состояния";
    }
}
