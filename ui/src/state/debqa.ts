// The debug-QA dialogs (OAuth environment, game source, executable) and the
// switches of the DEBQA tab.

import type { GameSource, LauncherState, OAuthEnvironment } from "../native-records";
import type { PageState } from "./page-state";

export const oauthEnvironmentOptions: readonly { value: OAuthEnvironment; label: string }[] = [
    { value: "stage", label: "Stage" },
    { value: "stage-4", label: "Stage 4" },
    { value: "prod", label: "Prod" },
];

export type DebqaEvent =
    | { type: "source-dialog-opened" }
    | { type: "source-dialog-closed" }
    | { type: "source-chosen"; source: GameSource }
    | { type: "custom-url-edited"; text: string }
    | { type: "local-dir-chosen"; path: string }
    | { type: "source-message-set"; text: string }
    | { type: "source-selected"; launcherState: LauncherState }
    | { type: "oauth-dialog-closed" }
    | { type: "oauth-choice-changed"; environment: OAuthEnvironment }
    | { type: "oauth-dialog-error-set"; text: string }
    | { type: "oauth-environment-confirmed"; launcherState: LauncherState }
    | { type: "oauth-environment-changed"; launcherState: LauncherState };

export function reduceDebqa(state: PageState, event: DebqaEvent): PageState {
    switch (event.type) {
        case "source-dialog-opened":
            // The typed address and the chosen folder stay from an earlier opening.
            return { ...state, sourceChoice: state.launcherState.gameSource, sourceMessage: "", sourceDialogOpen: true };
        case "source-dialog-closed":
            return { ...state, sourceDialogOpen: false };
        case "source-chosen":
            return { ...state, sourceChoice: event.source };
        case "custom-url-edited":
            return { ...state, customUrlInput: event.text };
        case "local-dir-chosen":
            return { ...state, localDirInput: event.path, sourceMessage: "" };
        case "source-message-set":
            return { ...state, sourceMessage: event.text };
        case "source-selected":
            return { ...state, launcherState: event.launcherState, sourceDialogOpen: false };
        case "oauth-dialog-closed":
            return { ...state, oauthDialogOpen: false };
        case "oauth-choice-changed":
            return { ...state, oauthChoice: event.environment };
        case "oauth-dialog-error-set":
            return { ...state, oauthDialogError: event.text };
        case "oauth-environment-confirmed":
            return { ...state, launcherState: event.launcherState, oauthDialogOpen: false };
        case "oauth-environment-changed":
            // Hidden without closeSettings: a changed environment has signed the
            // player out, and the sign-in screen is what remains.
            return { ...state, launcherState: event.launcherState, noticeMessage: "", settingsOpen: false };
    }
}

// The channel's manifest address, shown only: the native side resolves it itself.
export function channelManifestUrl(cdnHost: string, source: GameSource): string {
    return `https://${cdnHost}/tervak/${source}/manifest.json`;
}
