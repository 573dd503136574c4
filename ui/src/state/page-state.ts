// The page's one state record. Every screen is a function of it; it changes
// only through the transitions of this folder.

import type {
    GameSource,
    GameUpdateStatus,
    LauncherSettings,
    LauncherState,
    LauncherUpdateStatus,
    OAuthEnvironment,
    ProgressPayload,
    SystemLauncherInstallation,
} from "../native-records";
import type { ProgressView } from "./progress-view";

export type SettingsTab = "general" | "download" | "game" | "about" | "debqa";

export interface PageState {
    // The page draws nothing before it knows which screen to show (the start).
    firstScreenShown: boolean;
    launcherState: LauncherState;
    launcherSettings: LauncherSettings | null;
    launcherUpdateStatus: LauncherUpdateStatus | null;
    gameUpdateStatus: GameUpdateStatus | null;
    currentProgress: ProgressPayload | null;
    // What the progress panel shows of the progress: present exactly while
    // `currentProgress` is.
    progressView: ProgressView | null;
    metricsFresh: boolean;
    gameRunning: boolean;

    // Operations on the game files.
    downloadPaused: boolean;
    cancelPending: boolean;
    cancelConfirmOpen: boolean;
    offlineLaunchOpen: boolean;
    // Why a pause, cancel or skip failed while its operation still runs; the
    // operation keeps its phase, and so its locks, until it ends.
    operationControlError: string;
    maintenanceBusy: boolean;
    maintenanceMessage: string;

    // The launcher-update action and the shared message line.
    launcherUpdateBusy: boolean;
    launcherUpdateError: string;
    noticeMessage: string;

    // Settings dialog.
    settingsOpen: boolean;
    settingsTab: SettingsTab;
    deleteConfirmOpen: boolean;
    generalMessage: string;
    downloadMessage: string;
    generalSaving: boolean;
    downloadSaving: boolean;
    speedLimitInput: string;
    installDirInput: string;

    // Debug-QA dialogs.
    sourceDialogOpen: boolean;
    executableDialogOpen: boolean;
    oauthDialogOpen: boolean;
    sourceChoice: GameSource;
    customUrlInput: string;
    localDirInput: string;
    sourceMessage: string;
    oauthChoice: OAuthEnvironment;
    oauthDialogError: string;

    // First-run and already-installed overlays.
    firstRunPath: string;
    firstRunCreateShortcut: boolean;
    firstRunBusy: boolean;
    firstRunError: string;
    otherInstallation: SystemLauncherInstallation | null;
    installationLookupDone: boolean;

    // Uninstall overlay.
    uninstallRequested: boolean;
    uninstallBusy: boolean;
    uninstallError: string;

    // Sign-in screen.
    authCancelVisible: boolean;
    eulaAccepted: boolean;
    dataConsentAccepted: boolean;
    consentMessage: string;
    // Why the last sign-in attempt ended, or why none could start.
    signInAlert: string;

    // Bookkeeping: read by code only, nothing on screen depends on them.
    updateCheckGeneration: number;
    loginGeneration: number;
    pendingLoginState: string | null;
    lastCompletedBytes: number | null;
    lastBytesGrowthAt: number;
    // Counts game://exited, so that a launch answered after the exit leaves the game stopped.
    gameExitCount: number;
}

export const initialLauncherState: LauncherState = {
    phase: "checking_updates",
    installedVersion: null,
    currentPath: null,
    isAuthenticated: false,
    setupCompleted: false,
    debqaEnabled: false,
    debqaIgnoreManifestExecutable: false,
    debqaCheckUpdates: false,
    oauthEnvironment: "stage-4",
    oauthEnvironmentSelectionRequired: false,
    gameSource: "release",
    message: "Проверка лаунчера",
};

export const defaultSpeedLimitInput = "4096";

export const initialPageState: PageState = {
    firstScreenShown: false,
    launcherState: initialLauncherState,
    launcherSettings: null,
    launcherUpdateStatus: null,
    gameUpdateStatus: null,
    currentProgress: null,
    progressView: null,
    metricsFresh: false,
    gameRunning: false,

    downloadPaused: false,
    cancelPending: false,
    cancelConfirmOpen: false,
    offlineLaunchOpen: false,
    operationControlError: "",
    maintenanceBusy: false,
    maintenanceMessage: "",

    launcherUpdateBusy: false,
    launcherUpdateError: "",
    noticeMessage: "",

    settingsOpen: false,
    settingsTab: "general",
    deleteConfirmOpen: false,
    generalMessage: "",
    downloadMessage: "",
    generalSaving: false,
    downloadSaving: false,
    speedLimitInput: defaultSpeedLimitInput,
    installDirInput: "",

    sourceDialogOpen: false,
    executableDialogOpen: false,
    oauthDialogOpen: false,
    sourceChoice: "release",
    customUrlInput: "",
    localDirInput: "",
    sourceMessage: "",
    oauthChoice: "stage-4",
    oauthDialogError: "",

    firstRunPath: "",
    firstRunCreateShortcut: true,
    firstRunBusy: false,
    firstRunError: "",
    otherInstallation: null,
    installationLookupDone: false,

    uninstallRequested: false,
    uninstallBusy: false,
    uninstallError: "",

    authCancelVisible: false,
    eulaAccepted: false,
    dataConsentAccepted: false,
    consentMessage: "",
    signInAlert: "",

    updateCheckGeneration: 0,
    loginGeneration: 0,
    pendingLoginState: null,
    lastCompletedBytes: null,
    lastBytesGrowthAt: 0,
    gameExitCount: 0,
};
