import type { Bridge, Remover } from "../bridge";
import { failureText } from "../bridge";
import type { YandexLoginResult } from "../native-records";
import { delay } from "./clock";
import type { PageContext } from "./page-context";
import { refreshState } from "./refresh";

export const loginPollIntervalMs = 2000;
export const loginPollLimit = 150;
export const focusCheckDelayMs = 300;
export const loginTimedOutText = "Время ожидания авторизации истекло. Войдите через Yandex ID снова.";
export const loginAbandonedText = "Авторизация отменена. Войдите через Yandex ID снова.";

interface Attempt {
    number: number;
    state: string;
    focusLost: boolean;
    active: boolean;
}

// The finishes asked of the native side, by the bridge that carries them and
// the OAuth state: each one under way, and the one that succeeded.
const finishes = new WeakMap<Bridge, Map<string, Promise<YandexLoginResult>>>();

// Asks the native side to finish the sign-in of `state`. The poll, the focus
// check and the deep link may all ask at once, and every successful finish
// stores the token and raises "AuthorizationSuccess": so one finish is under
// way per state, whose answer every asker shares, and none follows a success.
export function finishYandexLogin(bridge: Bridge, state: string): Promise<YandexLoginResult> {
    let asked = finishes.get(bridge);
    if (asked === undefined)
        finishes.set(bridge, (asked = new Map()));
    const known = asked.get(state);
    if (known !== undefined)
        return known;
    const finish = bridge.invoke("finish_yandex_login", { state });
    asked.set(state, finish);
    const forget = () => asked.delete(state);
    finish.then((result) => result.ok || forget(), forget);
    return finish;
}

function isCurrent(context: PageContext, attempt: Attempt): boolean {
    return context.store.getState().loginGeneration === attempt.number;
}

function failLoginAttempt(context: PageContext, attempt: Attempt, text: string): void {
    context.store.dispatch({ type: "login-attempt-failed", attempt: attempt.number, text });
}

// One look at whether the browser sign-in has completed. Answers whether the
// attempt is over.
async function checkLoginOnce(context: PageContext, attempt: Attempt): Promise<boolean> {
    let ok: boolean;
    try {
        ok = (await finishYandexLogin(context.bridge, attempt.state)).ok;
    } catch (reason) {
        failLoginAttempt(context, attempt, failureText(reason));
        return true;
    }
    if (!isCurrent(context, attempt))
        return true;
    if (!ok)
        return false;
    // The deep link, a poll and a focus check may all succeed: only the first
    // one still finds the attempt current and refreshes.
    context.store.dispatch({ type: "login-attempt-succeeded", attempt: attempt.number });
    await refreshState(context);
    return true;
}

// A player back from the browser without finishing there has given up.
function watchFocus(context: PageContext, attempt: Attempt): Promise<Remover> {
    return context.bridge.onFocusChanged((focused) => {
        if (!focused) {
            attempt.focusLost = true;
            return;
        }
        if (!attempt.active || !attempt.focusLost || !isCurrent(context, attempt))
            return;
        void delay(context.clock, focusCheckDelayMs).then(async () => {
            if (!attempt.active || !isCurrent(context, attempt))
                return;
            if (!(await checkLoginOnce(context, attempt)))
                failLoginAttempt(context, attempt, loginAbandonedText);
        });
    });
}

async function waitForLogin(context: PageContext, attempt: Attempt): Promise<void> {
    for (let pass = 0; pass < loginPollLimit; pass++) {
        await delay(context.clock, loginPollIntervalMs);
        if (!isCurrent(context, attempt) || (await checkLoginOnce(context, attempt)))
            return;
    }
    failLoginAttempt(context, attempt, loginTimedOutText);
}

// The sign-in branch of the main action, for a signed-out player. The page
// never sees a token: success is a refreshed state that says signed in.
// A failure to start the attempt rejects with its text for the main action's
// failure path; nothing of the attempt has been counted then.
export async function signIn(context: PageContext, skipOAuthChoice = false): Promise<void> {
    const { store, bridge } = context;
    const page = store.getState();
    if (!page.eulaAccepted || !page.dataConsentAccepted) {
        store.dispatch({ type: "consent-missing" });
        return;
    }
    const launcher = page.launcherState;
    if (launcher.debqaEnabled && launcher.oauthEnvironmentSelectionRequired && !skipOAuthChoice) {
        store.dispatch({ type: "oauth-choice-asked" });
        return;
    }
    store.dispatch({ type: "sign-in-pressed" });
    const { state } = await bridge.invoke("start_yandex_login");
    store.dispatch({ type: "login-attempt-started", state });
    const attempt: Attempt = { number: store.getState().loginGeneration, state, focusLost: false, active: true };
    let unsubscribe: Remover | null = null;
    try {
        unsubscribe = await watchFocus(context, attempt);
        await waitForLogin(context, attempt);
    } finally {
        attempt.active = false;
        unsubscribe?.();
    }
}

// "Отменить": the running wait stops when it next wakes; neither the browser
// nor the native side is told.
export async function cancelLogin(context: PageContext): Promise<void> {
    context.store.dispatch({ type: "login-cancelled" });
    await refreshState(context);
}
