// Every change of the page state is one of these events.

import { assertNever } from "../assert-never";
import { reduceGameOperations, type GameOperationEvent } from "./game-operations";
import { reduceLauncherState, type LauncherStateEvent } from "./launcher-state";
import type { PageState } from "./page-state";
import { applyPageRules } from "./page-rules";
import { reduceOverlays, type OverlayEvent } from "./overlays";
import { reduceDebqa, type DebqaEvent } from "./debqa";
import { reduceGameDelete, type GameDeleteEvent } from "./game-delete";
import { reduceProgress, type ProgressEvent } from "./progress";
import { reduceSettings, type SettingsEvent } from "./settings";
import { reduceSignIn, type SignInEvent } from "./sign-in";
import { reduceStartUp, type StartUpEvent } from "./start-up";
import { reduceUpdateChecks, type UpdateCheckEvent } from "./update-checks";

export type PageEvent =
    | LauncherStateEvent
    | ProgressEvent
    | UpdateCheckEvent
    | SettingsEvent
    | StartUpEvent
    | SignInEvent
    | OverlayEvent
    | GameDeleteEvent
    | DebqaEvent
    | GameOperationEvent;

function reduceEvent(state: PageState, event: PageEvent): PageState {
    switch (event.type) {
        case "launcher-state-answered":
        case "phase-set":
        case "failed":
            return reduceLauncherState(state, event);
        case "progress-received":
        case "freshness-ticked":
            return reduceProgress(state, event);
        case "update-generation-advanced":
        case "update-checks-settled":
        case "launcher-update-status-answered":
            return reduceUpdateChecks(state, event);
        case "settings-loaded":
        case "settings-load-failed":
        case "settings-opened":
        case "settings-closed":
        case "escape-pressed":
        case "settings-tab-selected":
        case "general-save-started":
        case "general-save-answered":
        case "general-save-failed":
        case "speed-limit-edited":
        case "speed-limit-refused":
        case "download-save-started":
        case "download-save-answered":
        case "download-save-failed":
        case "install-dir-edited":
        case "install-dir-answered":
        case "install-dir-refused":
        case "notice-set":
            return reduceSettings(state, event);
        case "game-running-answered":
        case "game-exited":
        case "uninstall-request-answered":
        case "uninstall-request-failed":
        case "uninstall-requested":
        case "other-installation-settled":
        case "first-screen-shown":
            return reduceStartUp(state, event);
        case "pending-login-completed":
        case "pending-login-failed":
        case "auth-cancel-visibility-changed":
        case "consent-changed":
        case "consent-missing":
        case "sign-in-pressed":
        case "oauth-choice-asked":
        case "login-attempt-started":
        case "login-attempt-succeeded":
        case "login-attempt-failed":
        case "login-cancelled":
        case "sign-in-failed":
            return reduceSignIn(state, event);
        case "first-run-path-edited":
        case "first-run-folder-chosen":
        case "first-run-shortcut-toggled":
        case "first-run-failed":
        case "first-run-setup-started":
        case "first-run-setup-settled":
        case "uninstall-started":
        case "uninstall-failed":
            return reduceOverlays(state, event);
        case "delete-confirm-opened":
        case "delete-confirm-closed":
        case "delete-started":
        case "delete-succeeded":
        case "delete-failed":
            return reduceGameDelete(state, event);
        case "source-dialog-opened":
        case "source-dialog-closed":
        case "source-chosen":
        case "custom-url-edited":
        case "local-dir-chosen":
        case "source-message-set":
        case "source-selected":
        case "oauth-dialog-closed":
        case "oauth-choice-changed":
        case "oauth-dialog-error-set":
        case "oauth-environment-confirmed":
        case "oauth-environment-changed":
            return reduceDebqa(state, event);
        case "operation-flags-reset":
        case "progress-cleared":
        case "game-update-status-cleared":
        case "download-pause-answered":
        case "cancel-confirmation-toggled":
        case "cancel-confirmed":
        case "cancel-failed":
        case "control-failed":
        case "components-skip-accepted":
        case "offline-launch-offered":
        case "offline-launch-closed":
        case "executable-dialog-toggled":
        case "game-launched":
        case "launcher-update-started":
        case "launcher-update-notice":
        case "launcher-update-failed":
        case "launcher-update-finished":
        case "verify-started":
        case "verify-answered":
        case "verify-failed":
        case "verify-finished":
        case "running-operation-shown":
            return reduceGameOperations(state, event);
        default:
            return assertNever(event);
    }
}

export function reducePage(state: PageState, event: PageEvent): PageState {
    const next = reduceEvent(state, event);
    return next === state ? state : applyPageRules(state, next);
}
