// Общие: start with Windows, reopen after the game, what closing does.

import type { PageContext } from "../../effects/page-context";
import { saveGeneralSetting } from "../../effects/settings";
import type { PageState } from "../../state/page-state";
import { PreferenceRow, RadioOption, SettingsGroup, StatusLine } from "./settings-controls";

export function GeneralTab({ state, context }: { state: PageState; context: PageContext }) {
    const settings = state.launcherSettings;
    // Before the settings arrive the controls show the defaults, disabled;
    // while a save runs they are busy and keep the focus.
    const disabled = settings === null;
    const busy = state.generalSaving;
    const closeAction = settings?.closeAction ?? "minimize-to-tray";
    return (
        <section class="settings-section settings-general-section">
            <h4>Настройки запуска</h4>
            <div class="settings-card settings-preference-card">
                <PreferenceRow
                    title="Запускать лаунчер вместе с Windows"
                    description="После входа в систему лаунчер запустится свёрнутым в области уведомлений."
                    checked={settings?.launchAtStartup ?? true}
                    disabled={disabled}
                    busy={busy}
                    onChange={(enabled) => void saveGeneralSetting(context, { name: "set_launch_at_startup", args: { enabled } })}
                />
                <PreferenceRow
                    title="Открывать лаунчер после выхода из игры"
                    description="Главное окно снова появится, когда игра завершит работу."
                    checked={settings?.reopenAfterGameExit ?? true}
                    disabled={disabled}
                    busy={busy}
                    onChange={(enabled) => void saveGeneralSetting(context, { name: "set_reopen_after_game_exit", args: { enabled } })}
                />
            </div>
            <h4>Закрытие лаунчера</h4>
            <SettingsGroup class="settings-close-card" title="При нажатии кнопки закрытия" disabled={disabled} busy={busy}>
                <RadioOption
                    name="close-action"
                    busy={busy}
                    checked={closeAction === "minimize-to-tray"}
                    onChoose={() => void saveGeneralSetting(context, { name: "set_close_action", args: { closeAction: "minimize-to-tray" } })}
                >
                    Свернуть в область уведомлений <em>Рекомендуется</em>
                </RadioOption>
                <RadioOption
                    name="close-action"
                    busy={busy}
                    checked={closeAction === "exit"}
                    onChoose={() => void saveGeneralSetting(context, { name: "set_close_action", args: { closeAction: "exit" } })}
                >
                    Выйти из лаунчера
                </RadioOption>
            </SettingsGroup>
            <StatusLine text={state.generalMessage} />
        </section>
    );
}
