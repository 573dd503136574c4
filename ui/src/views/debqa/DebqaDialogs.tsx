// The debug-QA dialogs that step into the main button's flow: the OAuth
// environment before a sign-in, the game source before an install, the
// executable before a launch.

import logo from "../../assets/logo-tv.png";
import { applySourceSelection, chooseLocalGameDir, confirmOAuthEnvironment } from "../../effects/debqa";
import { launchWithVariant } from "../../effects/game-operations";
import type { PageContext } from "../../effects/page-context";
import type { GameSource } from "../../native-records";
import { pageSettings } from "../../page-settings";
import { channelManifestUrl, oauthEnvironmentOptions } from "../../state/debqa";
import type { PageState } from "../../state/page-state";
import { initialFocusProps, modalProps } from "../modal-focus";
import { CrossIcon } from "../overlays/overlay-icons";
import { OpenFolderIcon } from "../settings/settings-icons";

type Props = { state: PageState; context: PageContext };

const gameSourceOptions: readonly { value: GameSource; label: string; details: string | null }[] = [
    { value: "release", label: "release (по умолчанию)", details: channelManifestUrl(pageSettings.cdnHost, "release") },
    ...(["test1", "test2", "test3", "test4"] as const).map((value) => ({ value, label: value, details: channelManifestUrl(pageSettings.cdnHost, value) })),
    { value: "custom", label: "custom", details: null },
    { value: "local", label: "local", details: "Запуск готовой игры без manifest и загрузок" },
];

export function DebqaDialogs({ state, context }: Props) {
    return (
        <>
            {state.executableDialogOpen && <ExecutableDialog context={context} />}
            {state.oauthDialogOpen && <OAuthEnvironmentDialog state={state} context={context} />}
            {state.sourceDialogOpen && <GameSourceDialog state={state} context={context} />}
        </>
    );
}

function CloseCross({ onClose }: { onClose: () => void }) {
    return (
        <button type="button" class="settings-modal-close" aria-label="Закрыть" onClick={onClose}>
            <CrossIcon size={18} />
        </button>
    );
}

function Choice(props: { name: string; checked: boolean; label: string; details?: string | null; onChoose: () => void }) {
    return (
        <label class="game-source-option">
            <input type="radio" name={props.name} checked={props.checked} {...(props.checked ? initialFocusProps : {})} onChange={props.onChoose} />
            <span class="game-source-option-text">
                <strong>{props.label}</strong>
                {props.details && <small>{props.details}</small>}
            </span>
        </label>
    );
}

function OAuthEnvironmentDialog({ state, context }: Props) {
    const { store } = context;
    const close = () => store.dispatch({ type: "oauth-dialog-closed" });
    return (
        <div class="first-run game-source-dialog" {...modalProps} role="presentation">
            <div class="first-run-card oauth-environment-card" role="dialog" aria-modal="true" aria-labelledby="oauth-environment-title">
                <CloseCross onClose={close} />
                <img class="first-run-logo" src={logo} alt="ТЕРВАК" />
                <h2 id="oauth-environment-title" class="game-source-title">
                    Окружение авторизации
                </h2>
                <p class="first-run-copy">Выберите OAuth-окружение для первой авторизации в debug-режиме.</p>
                <div class="game-source-options" role="radiogroup" aria-label="Окружение авторизации">
                    {oauthEnvironmentOptions.map((option) => (
                        <Choice
                            key={option.value}
                            name="oauth-environment"
                            checked={state.oauthChoice === option.value}
                            label={option.label}
                            onChoose={() => store.dispatch({ type: "oauth-choice-changed", environment: option.value })}
                        />
                    ))}
                </div>
                {state.oauthDialogError && <p class="first-run-error">{state.oauthDialogError}</p>}
                <div class="confirmation-actions">
                    <button type="button" class="secondary-button" onClick={close}>
                        Отмена
                    </button>
                    <button type="button" class="secondary-button launcher-update-button" onClick={() => void confirmOAuthEnvironment(context)}>
                        Продолжить
                    </button>
                </div>
            </div>
        </div>
    );
}

function GameSourceDialog({ state, context }: Props) {
    const { store } = context;
    const close = () => store.dispatch({ type: "source-dialog-closed" });
    const local = state.sourceChoice === "local";
    return (
        <div class="first-run game-source-dialog" {...modalProps} role="presentation">
            <div class="first-run-card game-source-card" role="dialog" aria-modal="true" aria-labelledby="game-source-title">
                <CloseCross onClose={close} />
                <img class="first-run-logo" src={logo} alt="ТЕРВАК" />
                <h2 id="game-source-title" class="game-source-title">
                    Источник игры
                </h2>
                <p class="first-run-copy">Выберите сервер или локальную папку для debug-загрузки.</p>
                <div class="game-source-options" role="radiogroup" aria-label="Источник игры">
                    {gameSourceOptions.map((option) => (
                        <Choice
                            key={option.value}
                            name="game-source"
                            checked={state.sourceChoice === option.value}
                            label={option.label}
                            details={option.details}
                            onChoose={() => store.dispatch({ type: "source-chosen", source: option.value })}
                        />
                    ))}
                </div>
                {state.sourceChoice === "custom" && (
                    <label class="field-label">
                        Полный HTTPS URL manifest
                        <input
                            id="custom-manifest-url"
                            type="text"
                            spellcheck={false}
                            value={state.customUrlInput}
                            placeholder="https://cdn.example.com/manifest.json"
                            onInput={(event) => store.dispatch({ type: "custom-url-edited", text: event.currentTarget.value })}
                        />
                    </label>
                )}
                {local && (
                    <div class="field-label">
                        <label for="local-game-dir">Папка с игрой</label>
                        <div class="path-input-wrap">
                            <input id="local-game-dir" type="text" readOnly value={state.localDirInput} placeholder="Выберите папку с игрой" />
                            <button type="button" class="path-input-action" aria-label="Выбрать папку" data-tooltip="Выбрать папку" onClick={() => void chooseLocalGameDir(context)}>
                                <OpenFolderIcon size={18} />
                            </button>
                        </div>
                    </div>
                )}
                {state.sourceMessage && (
                    <p class="settings-message" role="alert">
                        {state.sourceMessage}
                    </p>
                )}
                <div class="confirmation-actions">
                    <button type="button" class="secondary-button" onClick={close}>
                        Отмена
                    </button>
                    <button type="button" class="first-run-submit" onClick={() => void applySourceSelection(context)}>
                        {local ? "Выбрать папку" : "Скачать игру"}
                    </button>
                </div>
            </div>
        </div>
    );
}

function ExecutableDialog({ context }: { context: PageContext }) {
    return (
        <div class="first-run" {...modalProps} role="presentation">
            <div class="first-run-card game-source-card" role="dialog" aria-modal="true" aria-labelledby="executable-title">
                <h2 id="executable-title" class="game-source-title">
                    Запуск игры
                </h2>
                <p class="first-run-copy">Выберите исполняемый файл для debug-запуска.</p>
                <div class="confirmation-actions">
                    <button type="button" class="secondary-button" onClick={() => context.store.dispatch({ type: "executable-dialog-toggled", open: false })}>
                        Отмена
                    </button>
                    <button type="button" class="secondary-button" onClick={() => void launchWithVariant(context, "shipping")}>
                        Shipping
                    </button>
                    <button type="button" class="first-run-submit" onClick={() => void launchWithVariant(context, "development")}>
                        Development
                    </button>
                </div>
            </div>
        </div>
    );
}
