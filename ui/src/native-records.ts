// The records the native side answers and emits, as the page reads them.

import type { Phase, ProgressPhase } from "./state/phase";

export type GameSource = "release" | "test1" | "test2" | "test3" | "test4" | "custom" | "local";
export type OAuthEnvironment = "stage" | "stage-4" | "prod";
export type CloseAction = "minimize-to-tray" | "exit";

export interface LauncherState {
    phase: Phase;
    installedVersion: string | null;
    currentPath: string | null;
    isAuthenticated: boolean;
    setupCompleted: boolean;
    debqaEnabled: boolean;
    debqaIgnoreManifestExecutable: boolean;
    debqaCheckUpdates: boolean;
    oauthEnvironment: OAuthEnvironment;
    oauthEnvironmentSelectionRequired: boolean;
    gameSource: GameSource;
    message: string;
    // The folder the launcher runs from, which an uninstallation removes.
    launcherDir?: string | null;
    // Answered to `get_launcher_state` alone, while an operation on the game
    // files runs.
    operation?: RunningFileOperation;
}

// An operation on the game files that runs while the page starts: the page
// that started it is gone (its web process ended, and the window loaded the
// page again), and this page shows it and follows it to its end.
export interface RunningFileOperation {
    command: "install_or_update" | "verify_game_files" | "delete_game";
    // Its newest progress; none before its first, and a deletion sends none.
    progress: ProgressPayload | null;
    paused: boolean;
    // A cancel was sent and the operation has not ended yet.
    cancelling: boolean;
}

export interface LauncherSettings {
    installDir: string | null;
    defaultInstallDir: string;
    launchAtStartup: boolean;
    reopenAfterGameExit: boolean;
    closeAction: CloseAction;
    downloadSpeedLimitKbps: number | null;
}

export interface LauncherUpdateStatus {
    currentVersion: string | null;
    latestVersion: string | null;
    updateAvailable: boolean;
    downloadUrl: string | null;
    notes: string | null;
    message: string | null;
}

export interface GameUpdateStatus {
    updateAvailable: boolean;
    latestVersion?: string | null;
}

export interface SystemLauncherInstallation {
    installDir: string;
    launcherPath: string;
    version: string;
}

export interface YandexLoginStart {
    state: string;
    authUrl?: string;
}

export interface YandexLoginResult {
    ok: boolean;
}

export type ProgressWorkflow = "install" | "update" | "repair";
export type ProgressStage = "prepare" | "files" | "finalize";

export interface ProgressPayload {
    phase: ProgressPhase;
    progress: number | null;
    message: string;
    workflow?: ProgressWorkflow;
    stage?: ProgressStage;
    stageIndex?: number;
    stageCount?: number;
    activity?: string;
    indeterminate: boolean;
    completedBytes?: number;
    totalBytes?: number;
    speedBytesPerSecond?: number;
    estimatedRemainingSeconds?: number;
}

export interface AnalyticsGoalPayload {
    goal: string;
}

export type GameSourceSelection =
    | { source: Exclude<GameSource, "custom" | "local">; customUrl?: undefined; localDir?: undefined }
    | { source: "custom"; customUrl: string; localDir?: undefined }
    | { source: "local"; localDir: string; customUrl?: undefined };
