// The first-run, already-installed and uninstall overlays: what the player
// typed and ticked, and whether the setup or the uninstallation runs.

import type { PageState } from "./page-state";

export type OverlayEvent =
    | { type: "first-run-path-edited"; path: string }
    | { type: "first-run-folder-chosen"; path: string }
    | { type: "first-run-shortcut-toggled"; checked: boolean }
    | { type: "first-run-failed"; text: string }
    | { type: "first-run-setup-started" }
    | { type: "first-run-setup-settled" }
    | { type: "uninstall-started" }
    | { type: "uninstall-failed"; text: string };

export function reduceOverlays(state: PageState, event: OverlayEvent): PageState {
    switch (event.type) {
        case "first-run-path-edited":
            return { ...state, firstRunPath: event.path };
        case "first-run-folder-chosen":
            return { ...state, firstRunPath: event.path, firstRunError: "" };
        case "first-run-shortcut-toggled":
            return { ...state, firstRunCreateShortcut: event.checked };
        case "first-run-failed":
            return { ...state, firstRunError: event.text };
        case "first-run-setup-started":
            return { ...state, firstRunBusy: true, firstRunError: "" };
        case "first-run-setup-settled":
            return { ...state, firstRunBusy: false };
        case "uninstall-started":
            return { ...state, uninstallBusy: true, uninstallError: "" };
        case "uninstall-failed":
            return { ...state, uninstallBusy: false, uninstallError: event.text };
    }
}

// Which overlays are due; a later one in this order is drawn over an earlier one.
export function installedOverlayShown(state: PageState): boolean {
    return state.otherInstallation !== null;
}

export function firstRunOverlayShown(state: PageState): boolean {
    return state.installationLookupDone && state.otherInstallation === null && !state.launcherState.setupCompleted;
}

export function firstRunSubmitDisabled(state: PageState): boolean {
    return state.firstRunBusy || state.firstRunPath.trim() === "";
}

const unknownUninstallFolderText = "папка установки игры";

// The folder the removal deletes is the launcher's own, which only the native
// side knows; until it has said, the line names no folder rather than a wrong
// one.
export function uninstallFolder(state: PageState): string {
    return state.launcherState.launcherDir || unknownUninstallFolderText;
}
