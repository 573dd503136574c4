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

export function MainButton({ text, busy, outlined, disabled, showDownloadIcon, onPress }: MainButtonProps) {
    return (
        <button
            type="button"
            class={outlined ? "download-button download-outline-button" : "download-button"}
            disabled={disabled}
            {...mainButtonProps}
            onClick={onPress}
        >
            <span class="download-button-face">
                {busy ? <SpinnerIcon size={16} /> : showDownloadIcon && <DownloadIcon size={24} />}
                <span>{text}</span>
            </span>
        </button>
    );
}
