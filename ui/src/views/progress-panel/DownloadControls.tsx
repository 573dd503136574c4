import { CrossIcon, PauseIcon, PlayIcon } from "../icons/control-icons";

export interface DownloadControlsProps {
    paused: boolean;
    cancelPending: boolean;
    onTogglePause: () => void;
    onCancel: () => void;
}

// A running operation can be cancelled only once it is paused. The tooltips are
// drawn by the page (tooltip.css), so that they follow each press at once.
export function DownloadControls({ paused, cancelPending, onTogglePause, onCancel }: DownloadControlsProps) {
    const pauseName = paused ? "Продолжить загрузку" : "Приостановить загрузку";
    const cancelName = cancelPending ? "Останавливаем загрузку" : "Отменить загрузку";
    return (
        <div class="download-controls">
            <button
                type="button"
                class="pause-download-button download-control-button"
                aria-label={pauseName}
                data-tooltip={pauseName}
                disabled={cancelPending}
                onClick={onTogglePause}
            >
                {paused ? <PlayIcon size={24} /> : <PauseIcon size={24} />}
            </button>
            {paused && (
                <button
                    type="button"
                    class="cancel-download-button download-control-button"
                    aria-label={cancelName}
                    data-tooltip={cancelName}
                    disabled={cancelPending}
                    onClick={onCancel}
                >
                    <CrossIcon size={24} />
                </button>
            )}
        </div>
    );
}
