// The bookkeeping of sign-in attempts that the completion deep link and the
// cancel button need. An attempt ends by advancing `loginGeneration`, so that
// everything still running for it stops at its next step.

import { withPhase } from "./launcher-state";
import type { PageState } from "./page-state";

export type SignInEvent =
    | { type: "pending-login-completed"; state: string }
    | { type: "pending-login-failed"; state: string; text: string }
    | { type: "auth-cancel-visibility-changed"; visible: boolean };

function endAttempt(state: PageState): PageState {
    return { ...state, pendingLoginState: null, loginGeneration: state.loginGeneration + 1 };
}

export function reduceSignIn(state: PageState, event: SignInEvent): PageState {
    switch (event.type) {
        case "pending-login-completed":
            return state.pendingLoginState === event.state ? endAttempt(state) : state;
        case "pending-login-failed":
            if (state.pendingLoginState !== event.state)
                return state;
            return withPhase(endAttempt(state), "unauthorized", event.text);
        case "auth-cancel-visibility-changed":
            return state.authCancelVisible === event.visible ? state : { ...state, authCancelVisible: event.visible };
    }
}
