import logo from "../../assets/logo-tv.png";
import { initialFocusProps, modalProps } from "../modal-focus";

export interface CancelDownloadConfirmationProps {
    onKeep: () => void;
    onConfirm: () => void;
}

// Closed only by its two buttons: neither Escape nor a click beside the card.
export function CancelDownloadConfirmation({ onKeep, onConfirm }: CancelDownloadConfirmationProps) {
    return (
        <div class="first-run cancel-download-confirmation" {...modalProps} role="dialog" aria-modal="true" aria-labelledby="cancel-download-title">
            <div class="first-run-card cancel-download-card">
                <img class="first-run-logo cancel-download-logo" src={logo} alt="ТЕРВАК" />
                <h2 id="cancel-download-title" class="cancel-download-title">
                    ОТМЕНА ЗАГРУЗКИ
                </h2>
                <p class="first-run-copy cancel-download-copy">
                    Вы действительно хотите остановить и отменить загрузку приложения? Все скаченные данные и файлы будут
                    удалены.
                </p>
                <div class="confirmation-actions cancel-download-actions">
                    <button type="button" class="secondary-button" {...initialFocusProps} onClick={onKeep}>
                        Продолжить
                    </button>
                    <button type="button" class="secondary-button launcher-update-button" onClick={onConfirm}>
                        Отменить
                    </button>
                </div>
            </div>
        </div>
    );
}
