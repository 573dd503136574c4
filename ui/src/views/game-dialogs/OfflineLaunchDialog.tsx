import { PlayIcon } from "../icons/control-icons";
import { modalProps } from "../modal-focus";

export interface OfflineLaunchDialogProps {
    onLaunch: () => void;
    onClose: () => void;
}

// Closed only by its two buttons: neither Escape nor a click on the backdrop.
export function OfflineLaunchDialog({ onLaunch, onClose }: OfflineLaunchDialogProps) {
    return (
        <div class="settings-modal-backdrop offline-launch-backdrop" {...modalProps} role="presentation">
            <div class="settings-modal offline-launch-modal" role="dialog" aria-modal="true" aria-labelledby="offline-launch-title">
                <h2 id="offline-launch-title">Не удалось проверить обновления</h2>
                <p class="settings-message">Запустить установленную игру?</p>
                <div class="action-row">
                    <button type="button" class="settings-choose-folder-button" onClick={onLaunch}>
                        <PlayIcon size={20} /> Запустить игру
                    </button>
                    <button type="button" class="secondary-button" onClick={onClose}>
                        Отмена
                    </button>
                </div>
            </div>
        </div>
    );
}
