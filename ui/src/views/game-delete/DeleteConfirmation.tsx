// The second, explicit step before the game files are deleted, above the
// settings dialog.

import type { PageContext } from "../../effects/page-context";
import { deleteFromSettings } from "../../effects/game-delete";
import { deleteFolder } from "../../state/game-delete";
import type { PageState } from "../../state/page-state";
import { SpinnerIcon } from "../icons/icons";
import { closesOnEscapeProps, initialFocusProps, modalProps } from "../modal-focus";
import { BinIcon } from "../overlays/overlay-icons";

export function DeleteConfirmation({ state, context }: { state: PageState; context: PageContext }) {
    const { store } = context;
    const busy = state.maintenanceBusy;
    const hide = () => store.dispatch({ type: "delete-confirm-closed" });
    return (
        <div
            class="settings-modal-backdrop game-delete-confirmation"
            {...modalProps}
            {...closesOnEscapeProps}
            role="presentation"
            onMouseDown={(event) => {
                if (event.target !== event.currentTarget)
                    return;
                // Busy or not, the press leaves the focus where it is.
                event.preventDefault();
                if (!store.getState().maintenanceBusy)
                    hide();
            }}
        >
            <div class="settings-modal game-delete-confirm-card" role="dialog" aria-modal="true" aria-labelledby="delete-game-title">
                <h2 id="delete-game-title">Удалить игру?</h2>
                <p>Будут удалены только файлы игры, перечисленные в локальном manifest.</p>
                <p class="game-delete-preserved">Лаунчер, настройки и неизвестные пользовательские файлы будут сохранены.</p>
                <p class="uninstall-path">{deleteFolder(state)}</p>
                <p>Это действие нельзя отменить.</p>
                {state.maintenanceMessage && (
                    <p class="settings-message" role="alert">
                        {state.maintenanceMessage}
                    </p>
                )}
                <div class="confirmation-actions game-delete-actions">
                    <button type="button" class="secondary-button" {...initialFocusProps} disabled={busy} onClick={hide}>
                        Отмена
                    </button>
                    <button
                        type="button"
                        class="settings-danger-button game-delete-confirm-button"
                        disabled={busy}
                        onClick={() => void deleteFromSettings(context)}
                    >
                        {busy ? <SpinnerIcon size={19} /> : <BinIcon size={19} />}
                        Удалить игру
                    </button>
                </div>
            </div>
        </div>
    );
}
