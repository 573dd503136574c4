// The confirmation above the settings dialog that deletes the game files.

import type { LauncherState } from "../native-records";
import type { PageState } from "./page-state";

export const deletingText = "Удаление файлов игры...";
export const deletedText = "Игра удалена. Лаунчер и его настройки сохранены";

export type GameDeleteEvent =
    | { type: "delete-confirm-opened" }
    | { type: "delete-confirm-closed" }
    | { type: "delete-started" }
    | { type: "delete-succeeded"; launcherState: LauncherState }
    | { type: "delete-failed"; text: string };

export function reduceGameDelete(state: PageState, event: GameDeleteEvent): PageState {
    switch (event.type) {
        case "delete-confirm-opened":
            return { ...state, maintenanceMessage: "", deleteConfirmOpen: true };
        case "delete-confirm-closed":
            return { ...state, deleteConfirmOpen: false };
        case "delete-started":
            return { ...state, maintenanceBusy: true, maintenanceMessage: deletingText };
        case "delete-succeeded":
            return {
                ...state,
                launcherState: event.launcherState,
                gameUpdateStatus: null,
                deleteConfirmOpen: false,
                maintenanceMessage: deletedText,
                maintenanceBusy: false,
            };
        case "delete-failed":
            // The previous launcher state stays: nothing is saved natively until the removal completes.
            return { ...state, deleteConfirmOpen: false, maintenanceMessage: event.text, maintenanceBusy: false };
    }
}

export function deleteFolder(state: PageState): string {
    return state.launcherState.currentPath || state.installDirInput || "Папка установки игры";
}
