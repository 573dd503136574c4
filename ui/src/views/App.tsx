// The page's root view: renders the state, and hands the player's input to
// the operations of the effects folder.

import type { PageContext } from "../effects/page-context";
import { cancelLogin, signIn } from "../effects/sign-in";
import { logOut } from "../effects/sign-out";
import { closeWindow, minimizeWindow, openLink } from "../effects/window";
import { failureText } from "../bridge";
import { busyPhase, filesOperationRunning, logoutBlocked, mainButtonDisabled } from "../state/derived";
import { busyLabel, mainButtonLabel, mainButtonOutlined, mainButtonText } from "../state/main-button";
import { Hero } from "./hero/Hero";
import { MainButton } from "./main-button/MainButton";
import { SignInScreen } from "./sign-in/SignInScreen";
import { SocialLinks } from "./socials/SocialLinks";
import { TitleBar, TitleDragRegion } from "./title-bar/TitleBar";
import { usePageState } from "./use-page-state";

export function App({ context }: { context: PageContext }) {
    const state = usePageState(context.store);
    const signedIn = state.launcherState.isAuthenticated;
    const busy = busyPhase(state);
    const label = mainButtonLabel(state);

    return (
        <div class="launcher">
            <main class="launcher-content">
                <div class="shade shade-left" />
                <div class="shade shade-bottom" />
                <TitleDragRegion />
                <TitleBar
                    signedIn={signedIn}
                    logoutBlocked={logoutBlocked(state)}
                    onLogout={() => void logOut(context)}
                    onMinimize={() => void minimizeWindow(context)}
                    onClose={() => void closeWindow(context)}
                />
                {signedIn ? (
                    <Hero
                        progressShown={state.currentProgress !== null}
                        settingsDisabled={filesOperationRunning(state)}
                        onOpenSettings={() => context.store.dispatch({ type: "settings-opened" })}
                        actions={
                            <div class="hero-download-actions">
                                <MainButton
                                    text={busy ? busyLabel(state.launcherState.phase, state.currentProgress) : mainButtonText[label]}
                                    busy={busy}
                                    outlined={mainButtonOutlined(state)}
                                    disabled={mainButtonDisabled(state)}
                                    showDownloadIcon={label === "ОБНОВИТЬ ЛАУНЧЕР"}
                                />
                            </div>
                        }
                    />
                ) : (
                    <SignInScreen
                        busy={busy}
                        eulaAccepted={state.eulaAccepted}
                        dataConsentAccepted={state.dataConsentAccepted}
                        consentMessage={state.consentMessage}
                        waiting={state.launcherState.phase === "checking_auth"}
                        cancelVisible={state.authCancelVisible}
                        alert={state.signInAlert}
                        onSignIn={() =>
                            void signIn(context).catch((reason) =>
                                context.store.dispatch({ type: "sign-in-failed", text: failureText(reason) }),
                            )
                        }
                        onConsent={(consent, accepted) => context.store.dispatch({ type: "consent-changed", consent, accepted })}
                        onOpenLink={(url) => void openLink(context, url)}
                        onCancel={() => void cancelLogin(context)}
                    />
                )}
                <SocialLinks onOpen={(url) => void openLink(context, url)} />
            </main>
        </div>
    );
}
