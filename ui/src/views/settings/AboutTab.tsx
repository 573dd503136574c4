// О лаунчере: the page's own version and the legal documents.

import logo from "../../assets/logo-tv.png";
import type { PageContext } from "../../effects/page-context";
import { openLink } from "../../effects/window";
import { legalLinks } from "../../legal-links";
import { pageSettings } from "../../page-settings";
import { ChevronRightIcon } from "./settings-icons";

export function AboutTab({ context }: { context: PageContext }) {
    return (
        <section class="settings-section settings-about-section">
            <h4>О лаунчере</h4>
            <div class="settings-card settings-about-card">
                <img src={logo} alt="ТЕРВАК" />
                <span class="settings-about-caption">Версия лаунчера</span>
                <strong class="settings-about-version">{pageSettings.pageVersion}</strong>
            </div>
            <h4>Юридическая информация</h4>
            <div class="settings-card settings-legal-card">
                {Object.values(legalLinks).map((link) => (
                    <button key={link.url} type="button" aria-label={`${link.title}, открыть в браузере`} onClick={() => void openLink(context, link.url)}>
                        <span>{link.title}</span>
                        <ChevronRightIcon size={18} />
                    </button>
                ))}
            </div>
        </section>
    );
}
