// The bookkeeping of sign-in attempts that the completion deep link and the
// cancel button need. An attempt ends by advancing `loginGeneration`, so that
// everything still running for it stops at its next step.

import { withPhase } from "./launcher-state";
import type { PageState } from "./page-state";

function withConsent(state: PageState, consent: Consent, accepted: boolean): PageState {
    const next =
        consent === "eula" ? { ...state, eulaAccepted: accepted } : { ...state, dataConsentAccepted: accepted };
    // Only ticking the second box clears the warning; unticking clears nothing.
    return accepted && next.eulaAccepted && next.dataConsentAccepted ? { ...next, consentMessage: "" } : next;
}

export type SignInEvent =
    | { type: "pending-login-completed"; state: string }
    | { type: "pending-login-failed"; state: string; text: string }
    | { type: "auth-cancel-visibility-changed"; visible: boolean }
    | { type: "consent-changed"; consent: Consent; accepted: boolean }
    | { type: "consent-missing" }
    | { type: "sign-in-pressed" }
    | { type: "oauth-choice-asked" }
    | { type: "login-attempt-started"; state: string }
    | { type: "login-attempt-succeeded"; attempt: number }
    | { type: "login-attempt-failed"; attempt: number; text: string }
    | { type: "login-cancelled" }
    | { type: "sign-in-failed"; text: string };

export type Consent = "eula" | "dataConsent";

export const consentMissingText =
    "Подтвердите согласие с лицензионным соглашением и обработкой персональных данных, чтобы продолжить.";

function endAttempt(state: PageState): PageState {
    return { ...state, pendingLoginState: null, loginGeneration: state.loginGeneration + 1 };
}

function failAttempt(state: PageState, text: string): PageState {
    return withPhase({ ...endAttempt(state), signInAlert: text }, "unauthorized", text);
}

export function reduceSignIn(state: PageState, event: SignInEvent): PageState {
    switch (event.type) {
        case "pending-login-completed":
            return state.pendingLoginState === event.state ? { ...endAttempt(state), signInAlert: "" } : state;
        case "pending-login-failed":
            if (state.pendingLoginState !== event.state)
                return state;
            return failAttempt(state, event.text);
        case "auth-cancel-visibility-changed":
            return state.authCancelVisible === event.visible ? state : { ...state, authCancelVisible: event.visible };
        case "consent-changed":
            return withConsent(state, event.consent, event.accepted);
        case "consent-missing":
            return { ...state, consentMessage: consentMissingText };
        case "sign-in-pressed":
            return withPhase({ ...state, consentMessage: "", signInAlert: "" }, "checking_auth", "Авторизация через Yandex ID");
        case "oauth-choice-asked":
            return {
                ...state,
                consentMessage: "",
                oauthChoice: state.launcherState.oauthEnvironment,
                oauthDialogError: "",
                oauthDialogOpen: true,
            };
        case "login-attempt-started":
            return withPhase(
                { ...state, loginGeneration: state.loginGeneration + 1, pendingLoginState: event.state },
                "checking_auth",
                "Продолжите авторизацию в браузере",
            );
        case "login-attempt-succeeded":
            return state.loginGeneration === event.attempt ? { ...endAttempt(state), signInAlert: "" } : state;
        case "login-attempt-failed":
            if (state.loginGeneration !== event.attempt)
                return state;
            return failAttempt(state, event.text);
        case "login-cancelled":
            return { ...endAttempt(state), authCancelVisible: false, currentProgress: null };
        case "sign-in-failed":
            return withPhase({ ...state, signInAlert: event.text }, "error", event.text);
    }
}
