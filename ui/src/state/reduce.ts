// Every change of the page state is one of these events.

import { assertNever } from "../assert-never";
import { reduceLauncherState, type LauncherStateEvent } from "./launcher-state";
import type { PageState } from "./page-state";
import { applyPageRules } from "./page-rules";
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
    | SignInEvent;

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
            return reduceSettings(state, event);
        case "game-running-answered":
        case "game-exited":
        case "uninstall-request-answered":
        case "uninstall-request-failed":
        case "uninstall-requested":
        case "other-installation-settled":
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
        default:
            return assertNever(event);
    }
}

export function reducePage(state: PageState, event: PageEvent): PageState {
    const next = reduceEvent(state, event);
    return next === state ? state : applyPageRules(state, next);
}
