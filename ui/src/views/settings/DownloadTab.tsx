// Загрузка: no limit, or a limit in КБ/с typed into the speed field.

import type { PageContext } from "../../effects/page-context";
import { applySpeedLimitInput, leaveSpeedLimitInput, saveSpeedLimit } from "../../effects/settings";
import type { PageState } from "../../state/page-state";
import { RadioOption, SettingsGroup, StatusLine } from "./settings-controls";

export function DownloadTab({ state, context }: { state: PageState; context: PageContext }) {
    const settings = state.launcherSettings;
    // Disabled until the settings arrive; busy, keeping the focus, while a
    // limit is being saved.
    const disabled = settings === null;
    const busy = state.downloadSaving;
    const limited = settings !== null && settings.downloadSpeedLimitKbps !== null;
    return (
        <section class="settings-section settings-download-section">
            <h4>Скорость загрузки</h4>
            <SettingsGroup class="settings-download-card" title="Выберите ограничение скорости загрузки" disabled={disabled} busy={busy}>
                <RadioOption name="download-speed-limit" checked={settings !== null && !limited} busy={busy} onChoose={() => void saveSpeedLimit(context, null)}>
                    Без ограничений
                </RadioOption>
                <div class="settings-speed-limit-row">
                    <RadioOption name="download-speed-limit" checked={limited} busy={busy} onChoose={() => void applySpeedLimitInput(context)}>
                        Ограничение скорости
                    </RadioOption>
                    <span class="settings-speed-field">
                        <input
                            class="settings-speed-input"
                            type="text"
                            inputMode="numeric"
                            maxLength={7}
                            aria-label="Ограничение скорости загрузки в килобайтах в секунду"
                            value={state.speedLimitInput}
                            disabled={disabled}
                            readOnly={busy}
                            aria-disabled={busy ? "true" : undefined}
                            onInput={(event) => context.store.dispatch({ type: "speed-limit-edited", text: event.currentTarget.value })}
                            onBlur={() => void leaveSpeedLimitInput(context)}
                            onKeyDown={(event) => {
                                if (event.key !== "Enter")
                                    return;
                                // Enter applies what leaving the field applies, and the
                                // focus stays for the next change.
                                event.preventDefault();
                                void leaveSpeedLimitInput(context);
                            }}
                        />
                        <span class="settings-speed-unit">КБ/с</span>
                    </span>
                </div>
            </SettingsGroup>
            <p class="settings-field-description">
                {"Ограничение применяется к общей скорости параллельных загрузок файлов игры. Значение "}
                <span class="settings-nowrap">1 048 576 КБ/с</span>
                {" работает как режим без ограничений."}
            </p>
            <StatusLine text={state.downloadMessage} />
        </section>
    );
}
