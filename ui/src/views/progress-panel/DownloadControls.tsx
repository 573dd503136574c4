import { useLayoutEffect, useRef } from "preact/hooks";
import { CrossIcon, PauseIcon, PlayIcon } from "../icons/control-icons";
import { mainButtonAttribute } from "../modal-focus";

export interface DownloadControlsProps {
    paused: boolean;
    cancelPending: boolean;
    onTogglePause: () => void;
    onCancel: () => void;
}

// A running operation can be cancelled only once it is paused. The tooltips are
// drawn by the page (tooltip.css), so that they follow each press at once.
// The player who started the operation from the main button, which takes no
// press while it runs, finds the focus on the pause button once it shows.
export function DownloadControls({ paused, cancelPending, onTogglePause, onCancel }: DownloadControlsProps) {
    const pauseButton = useRef<HTMLButtonElement>(null);
    useLayoutEffect(() => {
        const active = pauseButton.current?.ownerDocument.activeElement;
        if (active instanceof HTMLElement && active.hasAttribute(mainButtonAttribute))
            pauseButton.current!.focus();
    }, []);
    const pauseName = paused ? "Продолжить загрузку" : "Приостановить загрузку";
    const cancelName = cancelPending ? "Останавливаем загрузку" : "Отменить загрузку";
    return (
        <div class="download-controls">
            <button
                ref={pauseButton}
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
