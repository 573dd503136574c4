import maxWhite from "../../assets/max-white.svg";
import { pageSettings } from "../../page-settings";
import { telegramLogo, vkLogo } from "../icons/icons";

interface SocialLink {
    label: string;
    image: string;
    iconClassName?: string;
    url: string;
}

export const socialLinks: readonly SocialLink[] = [
    { label: "VK", image: vkLogo, url: pageSettings.vkCommunityUrl },
    { label: "MAX", image: maxWhite, iconClassName: "social-icon-max", url: pageSettings.maxChannelUrl },
    { label: "Telegram", image: telegramLogo, url: pageSettings.telegramChannelUrl },
];

export function SocialLinks({ onOpen }: { onOpen: (url: string) => void }) {
    return (
        <aside class="socials" aria-label="Социальные сети">
            {socialLinks.map((link) => (
                <button type="button" key={link.label} aria-label={link.label} data-tooltip={link.label} onClick={() => onOpen(link.url)}>
                    <img
                        class={link.iconClassName ? `social-icon ${link.iconClassName}` : "social-icon"}
                        src={link.image}
                        alt=""
                        aria-hidden="true"
                    />
                </button>
            ))}
        </aside>
    );
}
