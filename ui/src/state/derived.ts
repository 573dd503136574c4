// Values several views and operations test, recomputed from the state.

import type { PageState } from "./page-state";
import { isBusyPhase, isFilesOperationPhase } from "./phase";

export function busyPhase(state: PageState): boolean {
    return isBusyPhase(state.launcherState.phase);
}

export function filesOperationRunning(state: PageState): boolean {
    return isFilesOperationPhase(state.launcherState.phase);
}

export function logoutBlocked(state: PageState): boolean {
    return filesOperationRunning(state) || state.launcherState.phase === "launching" || state.gameRunning;
}

export function maintenanceBlocked(state: PageState): boolean {
    return (
        filesOperationRunning(state) ||
        state.gameRunning ||
        state.maintenanceBusy ||
        !state.launcherState.installedVersion
    );
}

export function mainButtonDisabled(state: PageState): boolean {
    return busyPhase(state) || state.gameRunning || state.launcherUpdateBusy;
}

export function downloadControlsVisible(state: PageState): boolean {
    const progress = state.currentProgress;
    return progress !== null && progress.stage !== "finalize" && progress.phase !== "installing_components";
}

// The install folder cannot change while the game files are in use: an
// install, update or check, or a deletion started from the settings.
export function installDirLocked(state: PageState): boolean {
    return filesOperationRunning(state) || state.maintenanceBusy;
}
