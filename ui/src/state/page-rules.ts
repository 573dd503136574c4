// Rules that hold after every change, whatever caused it.

import { filesOperationRunning } from "./derived";
import type { PageState } from "./page-state";

export function applyPageRules(previous: PageState, next: PageState): PageState {
    let state = next;
    if (state.settingsOpen && filesOperationRunning(state) && !filesOperationRunning(previous))
        state = { ...state, settingsOpen: false };
    // A control's failure is about the operation that runs; it goes with it.
    if (state.operationControlError && !filesOperationRunning(state))
        state = { ...state, operationControlError: "" };
    if (state.settingsTab === "debqa" && !state.launcherState.debqaEnabled)
        state = { ...state, settingsTab: "general" };
    return state;
}
