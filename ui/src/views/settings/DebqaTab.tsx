// DEBQA: the game source, the OAuth environment and two debug switches.

import { changeOAuthEnvironment, setCheckUpdates, setIgnoreManifestExecutable } from "../../effects/debqa";
import type { PageContext } from "../../effects/page-context";
import { filesOperationRunning } from "../../state/derived";
import type { PageState } from "../../state/page-state";
import { DownloadIcon } from "../icons/icons";
import { EnvironmentList } from "./EnvironmentList";
import { CheckOption, StatusLine } from "./settings-controls";

export function DebqaTab({ state, context }: { state: PageState; context: PageContext }) {
    const launcher = state.launcherState;
    const locked = filesOperationRunning(state);
    return (
        <section class="settings-section settings-debqa-section">
            <h4>Источник и окружение</h4>
            <div class="settings-card settings-form-card">
                <div class="settings-debqa-source">
                    <button
                        type="button"
                        class="settings-choose-folder-button"
                        disabled={locked}
                        onClick={() => context.store.dispatch({ type: "source-dialog-opened" })}
                    >
                        <DownloadIcon size={20} />
                        {` Источник игры: ${launcher.gameSource}`}
                    </button>
                </div>
                <label class="field-label" for="oauth-environment">
                    Окружение авторизации
                </label>
                <EnvironmentList
                    value={launcher.oauthEnvironment}
                    disabled={locked}
                    onChoose={(environment) => void changeOAuthEnvironment(context, environment)}
                />
            </div>
            <h4>Проверка и запуск</h4>
            <div class="settings-card settings-options-card">
                <CheckOption
                    label="Проверять обновления игры и лаунчера"
                    checked={launcher.debqaCheckUpdates}
                    onChange={(enabled) => void setCheckUpdates(context, enabled)}
                />
                <CheckOption
                    label="Игнорировать executable из manifest при запуске"
                    checked={launcher.debqaIgnoreManifestExecutable}
                    onChange={(enabled) => void setIgnoreManifestExecutable(context, enabled)}
                />
            </div>
            <StatusLine text={state.noticeMessage} />
        </section>
    );
}
