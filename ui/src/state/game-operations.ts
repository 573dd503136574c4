// Install, update, pause, cancel, skip, launch and the check of the game files:
// what each step of these operations changes in the page state.

import type { LauncherState, LauncherUpdateStatus, RunningFileOperation } from "../native-records";
import { filesOperationRunning } from "./derived";
import { withPhase } from "./launcher-state";
import type { PageState } from "./page-state";

export type GameOperationEvent =
    // The start and the end of every main action and check of the game files.
    | { type: "operation-flags-reset"; clearProgress: boolean }
    | { type: "progress-cleared" }
    | { type: "game-update-status-cleared" }
    | { type: "download-pause-answered"; paused: boolean }
    | { type: "cancel-confirmation-toggled"; open: boolean }
    | { type: "cancel-confirmed" }
    | { type: "cancel-failed"; text: string }
    // A failed pause or skip.
    | { type: "control-failed"; text: string }
    | { type: "components-skip-accepted" }
    | { type: "offline-launch-offered" }
    | { type: "offline-launch-closed" }
    | { type: "executable-dialog-toggled"; open: boolean }
    // `exitsBefore` is the exit count when the launch call began: an exit seen
    // since then means the game has already ended.
    | { type: "game-launched"; exitsBefore: number }
    | { type: "launcher-update-started" }
    | { type: "launcher-update-notice"; status: LauncherUpdateStatus | null; notice: string }
    | { type: "launcher-update-failed"; text: string }
    | { type: "launcher-update-finished" }
    | { type: "verify-started" }
    | { type: "verify-answered"; launcherState: LauncherState }
    | { type: "verify-failed"; text: string }
    | { type: "verify-finished" }
    // A page that starts while an operation runs shows it as the page that
    // started it did: its newest progress, its pause and a cancel under way.
    | { type: "running-operation-shown"; operation: RunningFileOperation };

// A control that failed while its operation still runs must not end the
// operation's locks, or a second install could be started beside it: the text
// shows beside the operation instead. Once nothing runs it is a plain error.
function controlFailed(state: PageState, text: string): PageState {
    return filesOperationRunning(state) ? { ...state, operationControlError: text } : withPhase(state, "error", text);
}

export function reduceGameOperations(state: PageState, event: GameOperationEvent): PageState {
    switch (event.type) {
        case "operation-flags-reset":
            return {
                ...state,
                cancelPending: false,
                downloadPaused: false,
                currentProgress: event.clearProgress ? null : state.currentProgress,
            };
        case "progress-cleared":
            return state.currentProgress === null ? state : { ...state, currentProgress: null };
        case "game-update-status-cleared":
            return { ...state, gameUpdateStatus: null };
        case "download-pause-answered":
            return { ...state, downloadPaused: event.paused, operationControlError: "" };
        case "cancel-confirmation-toggled":
            return { ...state, cancelConfirmOpen: event.open };
        case "cancel-confirmed":
            return {
                ...withPhase(state, state.launcherState.phase, "Остановка загрузки…"),
                cancelConfirmOpen: false,
                cancelPending: true,
                downloadPaused: false,
                operationControlError: "",
            };
        case "cancel-failed":
            return { ...controlFailed(state, event.text), cancelPending: false };
        case "control-failed":
            return controlFailed(state, event.text);
        case "components-skip-accepted":
            return {
                ...withPhase(state, state.launcherState.phase, "Пропуск установки дополнительных компонентов…"),
                operationControlError: "",
            };
        case "offline-launch-offered":
            return { ...withPhase(state, "ready", "Не удалось проверить обновления"), offlineLaunchOpen: true };
        case "offline-launch-closed":
            return { ...state, offlineLaunchOpen: false };
        case "executable-dialog-toggled":
            return { ...state, executableDialogOpen: event.open };
        case "game-launched":
            return {
                ...withPhase(state, "ready", "Игра запущена"),
                gameRunning: state.gameExitCount === event.exitsBefore,
            };
        case "launcher-update-started":
            return {
                ...state,
                launcherUpdateBusy: true,
                launcherUpdateError: "",
                noticeMessage: "Проверка обновления лаунчера...",
            };
        case "launcher-update-notice":
            return {
                ...state,
                launcherUpdateStatus: event.status ?? state.launcherUpdateStatus,
                noticeMessage: event.notice,
            };
        case "launcher-update-failed":
            return { ...state, noticeMessage: event.text, launcherUpdateError: event.text };
        case "launcher-update-finished":
            return { ...state, launcherUpdateBusy: false };
        case "verify-started":
            return {
                ...state,
                maintenanceBusy: true,
                maintenanceMessage: "",
                currentProgress: null,
                cancelPending: false,
                downloadPaused: false,
                settingsOpen: false,
            };
        case "verify-answered":
            return {
                ...state,
                launcherState: event.launcherState,
                gameUpdateStatus: null,
                maintenanceMessage: "Проверка завершена: файлы игры в порядке",
            };
        case "verify-failed":
            return { ...state, maintenanceMessage: event.text };
        case "verify-finished":
            return {
                ...state,
                currentProgress: null,
                cancelPending: false,
                downloadPaused: false,
                maintenanceBusy: false,
                settingsTab: "game",
                settingsOpen: true,
            };
        case "running-operation-shown":
            return showRunningOperation(state, event.operation);
    }
}

// The progress is an old one (a paused download sends none): its speed and
// remaining time wait for the byte count to grow again.
function showRunningOperation(state: PageState, { progress, paused, cancelling }: RunningFileOperation): PageState {
    const shown = progress === null ? state : withPhase({ ...state, currentProgress: progress }, progress.phase, progress.message);
    return {
        ...(cancelling ? withPhase(shown, shown.launcherState.phase, "Остановка загрузки…") : shown),
        downloadPaused: paused && !cancelling,
        cancelPending: cancelling,
    };
}
