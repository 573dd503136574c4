// The overlays that cover the whole window: already installed, first run and
// uninstall, in that order so that a later one is drawn over an earlier one.

import logo from "../../assets/logo-tv.png";
import { dragRegionAttribute } from "../../bridge";
import type { PageContext } from "../../effects/page-context";
import { chooseFirstRunFolder, exitLauncher, runFirstRunSetup, runUninstall } from "../../effects/overlays";
import { closeWindow } from "../../effects/window";
import { firstRunOverlayShown, firstRunSubmitDisabled, installedOverlayShown, uninstallFolder } from "../../state/overlays";
import type { PageState } from "../../state/page-state";
import { DownloadIcon, SpinnerIcon } from "../icons/icons";
import { initialFocusProps, modalProps } from "../modal-focus";
import { BinIcon, CheckIcon, CrossIcon, FolderGlyph } from "./overlay-icons";

type Props = { state: PageState; context: PageContext };

export function Overlays({ state, context }: Props) {
    return (
        <>
            {installedOverlayShown(state) && <InstalledOverlay folder={state.otherInstallation!.installDir} context={context} />}
            {firstRunOverlayShown(state) && <FirstRunOverlay state={state} context={context} />}
            {state.uninstallRequested && <UninstallOverlay state={state} context={context} />}
        </>
    );
}

function InstalledOverlay({ folder, context }: { folder: string; context: PageContext }) {
    return (
        <section class="first-run uninstall-confirmation" {...modalProps} aria-labelledby="installed-launcher-title">
            <div class="first-run-card installed-launcher-card">
                <img class="first-run-logo" src={logo} alt="ТЕРВАК" />
                <h1 class="installed-launcher-title" id="installed-launcher-title">
                    ЛАУНЧЕР УЖЕ УСТАНОВЛЕН
                </h1>
                <p class="first-run-copy">На вашем компьютере найден установленный лаунчер.</p>
                <p class="uninstall-path">{folder}</p>
                <p class="first-run-copy">Пожалуйста, запустите и используйте его.</p>
                <div class="uninstall-actions installed-launcher-actions">
                    <button type="button" class="secondary-button installed-launcher-close" onClick={() => void exitLauncher(context)}>
                        Закрыть
                    </button>
                </div>
            </div>
        </section>
    );
}

function FirstRunOverlay({ state, context }: Props) {
    const { store } = context;
    return (
        <section class="first-run first-run-install" {...modalProps} aria-label="Установка лаунчера">
            <div class="first-run-card first-run-install-card">
                <div class="first-run-install-drag-region" {...{ [dragRegionAttribute]: "" }} />
                <button type="button" class="first-run-install-close" aria-label="Закрыть" onClick={() => void exitLauncher(context)}>
                    <CrossIcon size={18} />
                </button>
                <img class="first-run-logo first-run-install-logo" src={logo} alt="ТЕРВАК" />
                <form
                    class="first-run-install-form"
                    onSubmit={(event) => {
                        event.preventDefault();
                        if (!firstRunSubmitDisabled(store.getState()))
                            void runFirstRunSetup(context);
                    }}
                >
                    <label class="first-run-install-label" for="first-run-path">
                        Папка для установки:
                    </label>
                    <div class="path-input-wrap first-run-path first-run-install-path">
                        <input
                            id="first-run-path"
                            {...initialFocusProps}
                            type="text"
                            value={state.firstRunPath}
                            placeholder="D:\Games\Tervak"
                            spellcheck={false}
                            onInput={(event) => store.dispatch({ type: "first-run-path-edited", path: event.currentTarget.value })}
                        />
                        <button type="button" class="path-input-action" aria-label="Выбрать папку" onClick={() => void chooseFirstRunFolder(context)}>
                            <FolderGlyph />
                        </button>
                    </div>
                    <label class="shortcut-option">
                        <input
                            type="checkbox"
                            checked={state.firstRunCreateShortcut}
                            onChange={(event) => store.dispatch({ type: "first-run-shortcut-toggled", checked: event.currentTarget.checked })}
                        />
                        <span class="shortcut-option-box">
                            <CheckIcon size={16} />
                        </span>
                        <span>Создать ярлык на рабочем столе</span>
                    </label>
                    {state.firstRunError && <p class="first-run-error">{state.firstRunError}</p>}
                    <button type="submit" class="first-run-submit" disabled={firstRunSubmitDisabled(state)}>
                        {state.firstRunBusy ? <SpinnerIcon size={21} /> : <DownloadIcon size={21} />}
                        Установить
                    </button>
                </form>
            </div>
        </section>
    );
}

function UninstallOverlay({ state, context }: Props) {
    const folder = uninstallFolder(state);
    const busy = state.uninstallBusy;
    return (
        <section class="first-run uninstall-confirmation" {...modalProps} aria-labelledby="uninstall-title">
            <div class="first-run-card uninstall-confirm-card">
                <img class="first-run-logo uninstall-confirm-logo" src={logo} alt="ТЕРВАК" />
                <h1 class="uninstall-confirm-title" id="uninstall-title">
                    УДАЛЕНИЕ ИГРЫ
                </h1>
                <p class="first-run-copy">Будут удалены лаунчер, файлы игры, загрузки и настройки из папки:</p>
                <p class="uninstall-path">{folder}</p>
                <p class="first-run-copy">Это действие нельзя отменить.</p>
                {state.uninstallError && <p class="first-run-error">{state.uninstallError}</p>}
                <div class="uninstall-actions uninstall-confirm-actions">
                    <button type="button" class="secondary-button" {...initialFocusProps} disabled={busy} onClick={() => void closeWindow(context)}>
                        Отмена
                    </button>
                    <button type="button" class="secondary-button launcher-update-button" disabled={busy} onClick={() => void runUninstall(context)}>
                        {busy ? <SpinnerIcon size={21} /> : <BinIcon size={21} />}
                        Удалить
                    </button>
                </div>
            </div>
        </section>
    );
}
