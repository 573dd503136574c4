import { assertNever } from "../assert-never";

// Answered by get_launcher_state and the other commands that answer a LauncherState.
export type AnsweredPhase = "ready" | "unauthorized" | "not_installed" | "installation_paused";
// Carried by launcher://progress.
export type ProgressPhase = "checking_files" | "downloading" | "patching" | "extracting" | "installing_components";
// Set by the page alone.
export type PagePhase = "checking_updates" | "checking_auth" | "launching" | "error";

export type Phase = AnsweredPhase | ProgressPhase | PagePhase;

type PhaseClass = "idle" | "files-operation" | "busy";

function classify(phase: Phase): PhaseClass {
    switch (phase) {
        case "ready":
        case "unauthorized":
        case "not_installed":
        case "installation_paused":
        case "error":
            return "idle";
        case "checking_files":
        case "downloading":
        case "patching":
        case "extracting":
        case "installing_components":
            return "files-operation";
        case "checking_updates":
        case "checking_auth":
        case "launching":
            return "busy";
        default:
            return assertNever(phase);
    }
}

export function isBusyPhase(phase: Phase): boolean {
    return classify(phase) !== "idle";
}

export function isFilesOperationPhase(phase: Phase): boolean {
    return classify(phase) === "files-operation";
}
