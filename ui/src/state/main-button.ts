// The main button's label key and busy text, from the page state alone.

import type { LauncherState, ProgressPayload } from "../native-records";
import type { PageState } from "./page-state";

export type MainButtonLabel =
    | "ВОЙТИ"
    | "ОБНОВИТЬ ЛАУНЧЕР"
    | "ИГРА ЗАПУЩЕНА"
    | "ОБНОВИТЬ ИГРУ"
    | "НАЧАТЬ ИГРУ"
    | "ПРОДОЛЖИТЬ УСТАНОВКУ"
    | "ЗАГРУЗКА"
    | "ПРИМЕНЕНИЕ ОБНОВЛЕНИЯ"
    | "РАСПАКОВКА"
    | "УСТАНОВКА КОМПОНЕНТОВ"
    | "ПОВТОРИТЬ"
    | "УСТАНОВИТЬ";

export const mainButtonText: { [Label in MainButtonLabel]: string } = {
    "ВОЙТИ": "Войти",
    "ОБНОВИТЬ ЛАУНЧЕР": "Обновить лаунчер",
    "ИГРА ЗАПУЩЕНА": "Игра запущена",
    "ОБНОВИТЬ ИГРУ": "Обновить игру",
    "НАЧАТЬ ИГРУ": "Играть",
    "ПРОДОЛЖИТЬ УСТАНОВКУ": "Продолжить установку",
    "ЗАГРУЗКА": "Скачать игру",
    "ПРИМЕНЕНИЕ ОБНОВЛЕНИЯ": "Скачать игру",
    "РАСПАКОВКА": "Скачать игру",
    "УСТАНОВКА КОМПОНЕНТОВ": "Скачать игру",
    "ПОВТОРИТЬ": "Повторить",
    "УСТАНОВИТЬ": "Скачать игру",
};

export function mainButtonLabelFor(
    launcherState: LauncherState,
    gameRunning: boolean,
    launcherUpdateAvailable: boolean,
    gameUpdateAvailable: boolean,
): MainButtonLabel {
    if (!launcherState.isAuthenticated)
        return "ВОЙТИ";
    if (launcherUpdateAvailable)
        return "ОБНОВИТЬ ЛАУНЧЕР";
    if (gameRunning)
        return "ИГРА ЗАПУЩЕНА";
    if (gameUpdateAvailable)
        return "ОБНОВИТЬ ИГРУ";
    switch (launcherState.phase) {
        case "ready":
            return "НАЧАТЬ ИГРУ";
        case "installation_paused":
            return "ПРОДОЛЖИТЬ УСТАНОВКУ";
        case "downloading":
            return "ЗАГРУЗКА";
        case "patching":
            return "ПРИМЕНЕНИЕ ОБНОВЛЕНИЯ";
        case "extracting":
            return "РАСПАКОВКА";
        case "installing_components":
            return "УСТАНОВКА КОМПОНЕНТОВ";
        case "error":
            return "ПОВТОРИТЬ";
        default:
            return "УСТАНОВИТЬ";
    }
}

export function mainButtonLabel(state: PageState): MainButtonLabel {
    return mainButtonLabelFor(
        state.launcherState,
        state.gameRunning,
        state.launcherUpdateStatus?.updateAvailable === true,
        state.gameUpdateStatus?.updateAvailable === true,
    );
}

export function mainButtonOutlined(state: PageState): boolean {
    if (state.launcherUpdateStatus?.updateAvailable === true)
        return true;
    switch (state.launcherState.phase) {
        case "downloading":
        case "checking_files":
        case "patching":
        case "extracting":
        case "installing_components":
            return true;
        default:
            return false;
    }
}

export function busyLabel(phase: LauncherState["phase"], progress: ProgressPayload | null): string {
    if (phase === "launching")
        return "Запуск игры…";
    switch (progress?.workflow) {
        case "update":
            return "Обновление игры…";
        case "repair":
            return "Проверка файлов…";
        case "install":
            return "Установка игры…";
        default:
            return "Подготовка…";
    }
}
