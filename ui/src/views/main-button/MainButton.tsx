import { DownloadIcon, SpinnerIcon } from "../icons/icons";
import { mainButtonProps } from "../modal-focus";

export interface MainButtonProps {
    text: string;
    busy: boolean;
    outlined: boolean;
    disabled: boolean;
    showDownloadIcon: boolean;
    onPress?: () => void;
}

// Unavailable, the button is not disabled but marked so (aria-disabled) and
// takes no press: a button the player pressed from the keyboard keeps the
// focus while its operation runs, where a disabled one would drop it on the
// page's body, and the next key goes on from there.
export function MainButton({ text, busy, outlined, disabled, showDownloadIcon, onPress }: MainButtonProps) {
    return (
        <button
            type="button"
            class={outlined ? "download-button download-outline-button" : "download-button"}
            aria-disabled={disabled ? "true" : undefined}
            {...mainButtonProps}
            onClick={disabled ? undefined : onPress}
        >
            <span class="download-button-face">
                {busy ? <SpinnerIcon size={16} /> : showDownloadIcon && <DownloadIcon size={24} />}
                <span>{text}</span>
            </span>
        </button>
    );
}
