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

// The status codes count as whole numbers: "44013" is no 401.
const refusedCheckPattern = /некоррект|(?:^|\D)40[13](?:\D|$)|forbidden|unauthorized/i;

// An address in a failure says where the request went, not how it failed: a
// port, a host or a path would otherwise read as a class of its own.
const addressPattern = /[a-z][a-z0-9+.-]*:\/\/[^\s()]*/gi;

function withoutAddresses(text: string): string {
    return text.replace(addressPattern, " ");
}

export const userCancelText = "Загрузка отменена пользователем";
export const noFreeSpaceText = "Недостаточно свободного места";

export const mainActionVerb = "проверить обновления или скачать игру";
export const launcherUpdateVerb = "проверить или скачать обновление лаунчера";

export function describeFailure(text: string, verbPhrase: string): string {
    const lower = withoutAddresses(text).toLowerCase();
    if (noConnectionFragments.some((fragment) => lower.includes(fragment)))
        return `Нет подключения к интернету. Не удалось ${verbPhrase}. Проверьте соединение и повторите попытку.`;
    return text;
}

export function isUserCancelText(text: string): boolean {
    return text.includes(userCancelText);
}

export function isRefusedCheckText(text: string): boolean {
    return refusedCheckPattern.test(withoutAddresses(text));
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
