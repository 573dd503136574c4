// The settings record and the opening and closing of its dialog.

import type { LauncherSettings } from "../native-records";
import { defaultSpeedLimitInput, type PageState } from "./page-state";

export type SettingsEvent =
    | { type: "settings-loaded"; settings: LauncherSettings }
    | { type: "settings-load-failed"; text: string }
    | { type: "settings-opened" }
    | { type: "settings-closed" }
    | { type: "escape-pressed" };

export function reduceSettings(state: PageState, event: SettingsEvent): PageState {
    switch (event.type) {
        case "settings-loaded": {
            const { settings } = event;
            const folder = settings.installDir ? settings.installDir : settings.defaultInstallDir;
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
