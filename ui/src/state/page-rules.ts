// Rules that hold after every change, whatever caused it.

import { filesOperationRunning } from "./derived";
import type { PageState } from "./page-state";

export function applyPageRules(previous: PageState, next: PageState): PageState {
    let state = next;
    if (state.settingsOpen && filesOperationRunning(state) && !filesOperationRunning(previous))
        state = { ...state, settingsOpen: false };
    // The delete confirmation belongs to the open dialog: whatever closed the
    // dialog closed it too, so a later opening starts without it.
    if (state.deleteConfirmOpen && !state.settingsOpen)
        state = { ...state, deleteConfirmOpen: false };
    // The cancel confirmation asks about the running operation: once that has
    // ended on its own there is nothing left to cancel.
    if (state.cancelConfirmOpen && !filesOperationRunning(state))
        state = { ...state, cancelConfirmOpen: false };
    // A control's failure is about the operation that runs; it goes with it.
    if (state.operationControlError && !filesOperationRunning(state))
        state = { ...state, operationControlError: "" };
    // The panel's view of the progress goes with the progress.
    if (state.currentProgress === null && state.progressView !== null)
        state = { ...state, progressView: null };
    if (state.settingsTab === "debqa" && !state.launcherState.debqaEnabled)
        state = { ...state, settingsTab: "general" };
    return state;
}
