import type { LauncherSettings, LauncherState, ProgressPayload } from "../../src/native-records";
import { initialLauncherState } from "../../src/state/page-state";

export function launcherState(fields: Partial<LauncherState> = {}): LauncherState {
    return { ...initialLauncherState, phase: "ready", message: "Готово к запуску", isAuthenticated: true, ...fields };
}

export function launcherSettings(fields: Partial<LauncherSettings> = {}): LauncherSettings {
    return {
        installDir: null,
        defaultInstallDir: "/home/player/Games/Tervak",
        launchAtStartup: true,
        reopenAfterGameExit: false,
        closeAction: "minimize-to-tray",
        downloadSpeedLimitKbps: null,
        ...fields,
    };
}

export function progress(fields: Partial<ProgressPayload> = {}): ProgressPayload {
    return { phase: "downloading", progress: 10, message: "Загрузка файлов", indeterminate: false, ...fields };
}

export const launcherUpdate = (updateAvailable: boolean) => ({
    currentVersion: "2.8.59",
    latestVersion: updateAvailable ? "2.9.0" : "2.8.59",
    updateAvailable,
    downloadUrl: null,
    notes: null,
    message: updateAvailable ? "Доступна новая версия" : "Установлена последняя версия",
});

// What the page asks the native side at start, in order, before any answer.
export const startUpCalls = [
    "get_launcher_state",
    "get_launcher_settings",
    "check_launcher_update",
    "check_game_update",
    "is_game_running",
    "is_uninstall_requested",
    "get_system_launcher_installation",
    "consume_pending_oauth_deep_link",
];
