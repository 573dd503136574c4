// Rules that hold after every change, whatever caused it.

import { filesOperationRunning } from "./derived";
import type { PageState } from "./page-state";

export function applyPageRules(previous: PageState, next: PageState): PageState {
    let state = next;
    if (state.settingsOpen && filesOperationRunning(state) && !filesOperationRunning(previous))
        state = { ...state, settingsOpen: false };
    if (state.settingsTab === "debqa" && !state.launcherState.debqaEnabled)
        state = { ...state, settingsTab: "general" };
    return state;
}
