// The page's root view: renders the state, and hands the player's input to
// the operations of the effects folder.

import { confirmCancelDownload, launchOffline, mainAction } from "../effects/game-operations";
import type { PageContext } from "../effects/page-context";
import { cancelLogin } from "../effects/sign-in";
import { logOut } from "../effects/sign-out";
import { closeWindow, minimizeWindow, openLink } from "../effects/window";
import { busyPhase, filesOperationRunning, logoutBlocked } from "../state/derived";
import { Hero } from "./hero/Hero";
import { DeleteConfirmation } from "./game-delete/DeleteConfirmation";
import { SettingsDialog } from "./settings/SettingsDialog";
import { DebqaDialogs } from "./debqa/DebqaDialogs";
import { Overlays } from "./overlays/Overlays";
import { CancelDownloadConfirmation } from "./game-dialogs/CancelDownloadConfirmation";
import { OfflineLaunchDialog } from "./game-dialogs/OfflineLaunchDialog";
import { HeroActions } from "./hero-actions/HeroActions";
import { SignInScreen } from "./sign-in/SignInScreen";
import { SocialLinks } from "./socials/SocialLinks";
import { TitleBar, TitleDragRegion } from "./title-bar/TitleBar";
import { useModalFocus } from "./modal-focus";
import { usePageState } from "./use-page-state";

export function App({ context }: { context: PageContext }) {
    const state = usePageState(context.store);
    const signedIn = state.launcherState.isAuthenticated;
    const busy = busyPhase(state);
    const openSettings = () => context.store.dispatch({ type: "settings-opened" });
    useModalFocus();
    if (!state.firstScreenShown)
        return null;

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
                        onOpenSettings={openSettings}
                        actions={<HeroActions state={state} context={context} onOpenSettings={openSettings} />}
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
                        onSignIn={() => void mainAction(context)}
                        onConsent={(consent, accepted) => context.store.dispatch({ type: "consent-changed", consent, accepted })}
                        onOpenLink={(url) => void openLink(context, url)}
                        onCancel={() => void cancelLogin(context)}
                    />
                )}
                <SocialLinks onOpen={(url) => void openLink(context, url)} />
                {state.cancelConfirmOpen && (
                    <CancelDownloadConfirmation
                        onKeep={() => context.store.dispatch({ type: "cancel-confirmation-toggled", open: false })}
                        onConfirm={() => void confirmCancelDownload(context)}
                    />
                )}
                {state.offlineLaunchOpen && (
                    <OfflineLaunchDialog
                        onLaunch={() => void launchOffline(context)}
                        onClose={() => context.store.dispatch({ type: "offline-launch-closed" })}
                    />
                )}
            </main>
            {state.settingsOpen && <SettingsDialog state={state} context={context} />}
            {state.settingsOpen && state.deleteConfirmOpen && <DeleteConfirmation state={state} context={context} />}
            <DebqaDialogs state={state} context={context} />
            <Overlays state={state} context={context} />
        </div>
    );
}
