// The hero's action block: the main button with its download controls, then
// the launcher-update status, the progress panel, the skip button and the
// error line.

import type { PageContext } from "../../effects/page-context";
import { mainAction, skipComponents, togglePause } from "../../effects/game-operations";
import { busyPhase, downloadControlsVisible, mainButtonDisabled } from "../../state/derived";
import { noFreeSpaceText } from "../../state/failure-text";
import { busyLabel, mainButtonLabel, mainButtonOutlined, mainButtonText } from "../../state/main-button";
import type { PageState } from "../../state/page-state";
import { panelProgress } from "../../state/progress-view";
import { GearIcon, SpinnerIcon } from "../icons/icons";
import { MainButton } from "../main-button/MainButton";
import { DownloadControls } from "../progress-panel/DownloadControls";
import { ProgressPanel } from "../progress-panel/ProgressPanel";

export interface HeroActionsProps {
    state: PageState;
    context: PageContext;
    onOpenSettings: () => void;
}

export function HeroActions({ state, context, onOpenSettings }: HeroActionsProps) {
    const busy = busyPhase(state);
    const label = mainButtonLabel(state);
    const { phase, message } = state.launcherState;
    const shown = panelProgress(state);
    return (
        <>
            <div class="hero-download-actions">
                <MainButton
                    text={busy ? busyLabel(phase, state.currentProgress) : mainButtonText[label]}
                    busy={busy}
                    outlined={mainButtonOutlined(state)}
                    disabled={mainButtonDisabled(state)}
                    showDownloadIcon={label === "ОБНОВИТЬ ЛАУНЧЕР"}
                    onPress={() => void mainAction(context)}
                />
                {downloadControlsVisible(state) && (
                    <DownloadControls
                        paused={state.downloadPaused}
                        cancelPending={state.cancelPending}
                        onTogglePause={() => void togglePause(context)}
                        onCancel={() => context.store.dispatch({ type: "cancel-confirmation-toggled", open: true })}
                    />
                )}
            </div>
            {state.launcherUpdateBusy && state.noticeMessage && (
                <p class="launcher-update-status" role="status">
                    <SpinnerIcon size={16} />
                    {state.noticeMessage}
                </p>
            )}
            {state.launcherUpdateError && (
                <p class="hero-error" role="alert">
                    {state.launcherUpdateError}
                </p>
            )}
            {shown && <ProgressPanel progress={shown} paused={state.downloadPaused} metricsFresh={state.metricsFresh} />}
            {phase === "installing_components" && (
                <button type="button" class="skip-components-button" onClick={() => void skipComponents(context)}>
                    Пропустить
                </button>
            )}
            {state.operationControlError && (
                <p class="hero-error" role="alert">
                    {state.operationControlError}
                </p>
            )}
            {phase === "error" && (
                <p class="hero-error" role="alert">
                    {message}
                    {message.includes(noFreeSpaceText) && (
                        <>
                            <span class="hero-error-gap"> </span>
                            <span class="hero-error-settings">
                                Поменять папку установки можно в настройках
                                <button type="button" aria-label="Открыть настройки" data-tooltip="Настройки" onClick={onOpenSettings}>
                                    <GearIcon size={18} />
                                </button>
                            </span>
                        </>
                    )}
                </p>
            )}
        </>
    );
}
