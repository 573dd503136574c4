import type { ComponentChildren } from "preact";
import logo from "../../assets/logo-tv.png";
import { GearIcon } from "../icons/icons";

export interface HeroProps {
    progressShown: boolean;
    settingsDisabled: boolean;
    onOpenSettings: () => void;
    // The action row: main button, download controls, status and error lines.
    actions: ComponentChildren;
}

export function Hero({ progressShown, settingsDisabled, onOpenSettings, actions }: HeroProps) {
    return (
        <section class={progressShown ? "hero hero-progress" : "hero hero-default"} aria-label="ТЕРВАК">
            <div class="figma-foreground-layer" aria-hidden="true" />
            <div class="hero-copy">
                <img class="brand-logo" src={logo} alt="ТЕРВАК Орвилия" />
                <p>
                    Орвилия — бесплатная многопользовательская игра, посвящённая раллийным гонкам на грузовиках.
                    <br />
                    <br />
                    Садитесь за руль легендарного грузовика и проведите его по бездорожью: от ровной просёлочной
                    дороги до сибирской распутицы.
                </p>
            </div>
            <div class="hero-actions">{actions}</div>
            <button
                type="button"
                class="hero-settings-button"
                aria-label="Настройки"
                data-tooltip={settingsDisabled ? "Путь установки нельзя менять во время загрузки" : "Настройки"}
                disabled={settingsDisabled}
                onClick={onOpenSettings}
            >
                <GearIcon size={20} />
            </button>
        </section>
    );
}
