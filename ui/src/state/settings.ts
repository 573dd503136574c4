// The settings record, the settings dialog and each of its saves.

import type { LauncherSettings } from "../native-records";
import { defaultSpeedLimitInput, type PageState, type SettingsTab } from "./page-state";

export const savingText = "Сохранение...";
export const savedText = "Изменение сохранено";
export const maxSpeedLimitKbps = 1048576;
export const speedLimitRangeText = "Введите целое значение от 1 до 1 048 576 КБ/с";
const speedLimitMaxDigits = 7;

export type SettingsEvent =
    | { type: "settings-loaded"; settings: LauncherSettings }
    | { type: "settings-load-failed"; text: string }
    | { type: "settings-opened" }
    | { type: "settings-closed" }
    | { type: "escape-pressed" }
    | { type: "settings-tab-selected"; tab: SettingsTab }
    | { type: "general-save-started" }
    | { type: "general-save-answered"; settings: LauncherSettings }
    | { type: "general-save-failed"; text: string }
    | { type: "speed-limit-edited"; text: string }
    | { type: "speed-limit-refused" }
    | { type: "download-save-started" }
    | { type: "download-save-answered"; settings: LauncherSettings }
    | { type: "download-save-failed"; text: string }
    | { type: "install-dir-edited"; text: string }
    | { type: "install-dir-answered"; settings: LauncherSettings }
    | { type: "install-dir-refused"; text: string }
    | { type: "notice-set"; text: string };

// What the typed speed becomes: digits only, at most seven of them, never
// above the largest limit. Null when nothing is left.
export function cleanSpeedLimitInput(typed: string): string | null {
    const digits = typed.replace(/[^0-9]/g, "").slice(0, speedLimitMaxDigits);
    if (digits === "")
        return null;
    return String(Math.min(Number(digits), maxSpeedLimitKbps));
}

// The limit the typed speed asks for, or null when it is out of range.
export function typedSpeedLimit(input: string): number | null {
    const value = Number(input === "" ? "0" : input);
    return Number.isSafeInteger(value) && value >= 1 && value <= maxSpeedLimitKbps ? value : null;
}

export function settingsFolder(settings: LauncherSettings): string {
    return settings.installDir ? settings.installDir : settings.defaultInstallDir;
}

export function reduceSettings(state: PageState, event: SettingsEvent): PageState {
    switch (event.type) {
        case "settings-loaded": {
            const { settings } = event;
            const folder = settingsFolder(settings);
            const limit = settings.downloadSpeedLimitKbps;
            return {
                ...state,
                launcherSettings: settings,
                speedLimitInput: limit === null ? defaultSpeedLimitInput : String(limit),
                installDirInput: folder,
                firstRunPath: folder,
            };
        }
        case "settings-load-failed":
            return { ...state, noticeMessage: event.text };
        case "settings-opened":
            return {
                ...state,
                noticeMessage: "",
                generalMessage: "",
                downloadMessage: "",
                maintenanceMessage: "",
                settingsTab: "general",
                settingsOpen: true,
            };
        case "settings-closed":
            return closeSettings(state);
        case "escape-pressed":
            if (!state.settingsOpen)
                return state;
            if (state.deleteConfirmOpen)
                return { ...state, deleteConfirmOpen: false };
            return closeSettings(state);
        case "settings-tab-selected":
            return { ...state, settingsTab: event.tab };
        case "general-save-started":
            return { ...state, generalSaving: true, generalMessage: savingText };
        case "general-save-answered":
            return { ...state, launcherSettings: event.settings, generalMessage: savedText, generalSaving: false };
        case "general-save-failed":
            // The settings stay as they were, so the control returns to its place.
            return { ...state, generalMessage: event.text, generalSaving: false };
        case "speed-limit-edited": {
            const cleaned = cleanSpeedLimitInput(event.text);
            return cleaned === null ? { ...state, speedLimitInput: "" } : { ...state, speedLimitInput: cleaned, downloadMessage: "" };
        }
        case "speed-limit-refused":
            return { ...state, downloadMessage: speedLimitRangeText };
        case "download-save-started":
            return { ...state, downloadSaving: true, downloadMessage: savingText };
        case "download-save-answered": {
            const limit = event.settings.downloadSpeedLimitKbps;
            return {
                ...state,
                launcherSettings: event.settings,
                speedLimitInput: limit === null ? state.speedLimitInput : String(limit),
                downloadMessage: savedText,
                downloadSaving: false,
            };
        }
        case "download-save-failed":
            return { ...state, downloadMessage: event.text, downloadSaving: false };
        case "install-dir-edited":
            return { ...state, installDirInput: event.text };
        case "install-dir-answered":
            return { ...state, launcherSettings: event.settings, installDirInput: settingsFolder(event.settings) };
        case "install-dir-refused":
            // The folder in force stays, and the field shows it again.
            return {
                ...state,
                noticeMessage: event.text,
                installDirInput: state.launcherSettings ? settingsFolder(state.launcherSettings) : state.installDirInput,
            };
        case "notice-set":
            return { ...state, noticeMessage: event.text };
    }
}

function closeSettings(state: PageState): PageState {
    return {
        ...state,
        noticeMessage: "",
        generalMessage: "",
        downloadMessage: "",
        deleteConfirmOpen: false,
        settingsOpen: false,
    };
}
