// Игра: the install folder, and the check and deletion of the game files.

import { verifyFromSettings } from "../../effects/game-operations";
import type { PageContext } from "../../effects/page-context";
import { chooseInstallDir } from "../../effects/settings";
import { installDirLocked, maintenanceBlocked } from "../../state/derived";
import type { PageState } from "../../state/page-state";
import { SpinnerIcon } from "../icons/icons";
import { BinIcon } from "../overlays/overlay-icons";
import { StatusLine } from "./settings-controls";
import { FileCheckIcon, OpenFolderIcon, PenIcon } from "./settings-icons";

export function GameTab({ state, context }: { state: PageState; context: PageContext }) {
    const { store } = context;
    const locked = installDirLocked(state);
    const blocked = maintenanceBlocked(state);
    const installed = Boolean(state.launcherState.installedVersion);
    const choose = () => void chooseInstallDir(context);
    return (
        <section class="settings-section settings-game-section">
            <h4>Расположение игры</h4>
            <div class="settings-card settings-form-card">
                <label class="settings-field-label" for="install-dir">
                    Путь установки
                </label>
                <p class="settings-field-description">Папка, в которой хранятся файлы игры.</p>
                <div class="path-input-wrap">
                    <input
                        id="install-dir"
                        type="text"
                        spellcheck={false}
                        value={state.installDirInput}
                        placeholder={state.launcherSettings?.defaultInstallDir || "Папка установки"}
                        disabled={locked}
                        onInput={(event) => store.dispatch({ type: "install-dir-edited", text: event.currentTarget.value })}
                    />
                    <button type="button" class="path-input-action" aria-label="Выбрать папку" data-tooltip="Выбрать папку" disabled={locked} onClick={choose}>
                        <PenIcon size={18} />
                    </button>
                </div>
                <div class="settings-folder-action">
                    <button type="button" class="settings-choose-folder-button" disabled={locked} onClick={choose}>
                        <OpenFolderIcon size={20} /> Выбрать папку
                    </button>
                </div>
                <StatusLine text={state.noticeMessage} />
            </div>
            <h4>Обслуживание игры</h4>
            <div class="settings-card settings-maintenance-card">
                <div class="settings-maintenance-row">
                    <span class="settings-preference-label">
                        <strong>Проверить файлы игры</strong>
                        <small>Повреждённые или отсутствующие файлы будут загружены заново.</small>
                    </span>
                    <button type="button" class="settings-maintenance-button" disabled={blocked} onClick={() => void verifyFromSettings(context)}>
                        {state.maintenanceBusy ? <SpinnerIcon size={17} /> : <FileCheckIcon size={17} />}
                        Проверить
                    </button>
                </div>
                <div class="settings-maintenance-row">
                    <span class="settings-preference-label">
                        <strong>Удалить игру</strong>
                        <small>Лаунчер, его настройки и неизвестные пользовательские файлы останутся на месте.</small>
                    </span>
                    <button
                        type="button"
                        class="settings-maintenance-button settings-danger-button"
                        disabled={blocked}
                        onClick={() => store.dispatch({ type: "delete-confirm-opened" })}
                    >
                        <BinIcon size={17} />
                        Удалить
                    </button>
                </div>
            </div>
            {!installed && !state.maintenanceMessage && <p class="settings-field-description">Действия станут доступны после установки игры.</p>}
            {state.gameRunning && <StatusLine text="Закройте игру для обслуживания файлов." />}
            <StatusLine text={state.maintenanceMessage} reveal />
        </section>
    );
}
