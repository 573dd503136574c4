import logo from "../../assets/logo-tv.png";
import { legalLinks, type LegalLink } from "../../legal-links";
import type { Consent } from "../../state/sign-in";
import { SpinnerIcon, yandexGlyph } from "../icons/icons";
import { firstControlFallbackProps, mainButtonProps } from "../modal-focus";

export interface SignInScreenProps {
    busy: boolean;
    eulaAccepted: boolean;
    dataConsentAccepted: boolean;
    consentMessage: string;
    waiting: boolean;
    cancelVisible: boolean;
    // The text that ended the last attempt, or a failure to start one.
    alert: string;
    onSignIn?: () => void;
    onConsent?: (consent: Consent, accepted: boolean) => void;
    onOpenLink?: (url: string) => void;
    onCancel?: () => void;
}

function LinkButton({ link, onOpenLink }: { link: LegalLink; onOpenLink?: (url: string) => void }) {
    return (
        <button type="button" class="privacy-policy-link" onClick={() => onOpenLink?.(link.url)}>
            {link.authLabel}
        </button>
    );
}

interface ConsentRowProps {
    id: Consent;
    boxClass: string;
    checked: boolean;
    label: string;
    link: LegalLink;
    onConsent?: (consent: Consent, accepted: boolean) => void;
    onOpenLink?: (url: string) => void;
}

// The link lies outside the label, so opening it leaves the box as it is.
function ConsentRow({ id, boxClass, checked, label, link, onConsent, onOpenLink }: ConsentRowProps) {
    return (
        <div class="privacy-policy-consent-row">
            <label>
                <input
                    type="checkbox"
                    class={boxClass}
                    checked={checked}
                    onChange={(event) => onConsent?.(id, event.currentTarget.checked)}
                />{" "}
                {label}
            </label>{" "}
            <LinkButton link={link} onOpenLink={onOpenLink} />
        </div>
    );
}

export function SignInScreen(props: SignInScreenProps) {
    const { busy, eulaAccepted, dataConsentAccepted, onSignIn, onConsent, onOpenLink, onCancel } = props;
    return (
        <section class="auth-screen" aria-label="Авторизация" {...firstControlFallbackProps}>
            <div class="figma-foreground-layer" aria-hidden="true" />
            <div class="auth-login">
                <img class="auth-logo" src={logo} alt="ТЕРВАК Орвилия" />
                <h1>Войдите, чтобы скачать игру</h1>
                <p class="auth-login-note">После авторизации станет доступна загрузка.</p>
                {/* Busy, it keeps the focus and takes no press, as the main button does. */}
                <button
                    type="button"
                    class="yandex-login-button"
                    disabled={!busy && (!eulaAccepted || !dataConsentAccepted)}
                    aria-disabled={busy ? "true" : undefined}
                    data-waiting={busy ? "true" : undefined}
                    {...mainButtonProps}
                    onClick={busy ? undefined : onSignIn}
                >
                    <span class="yandex-login-button-face">
                        {busy ? (
                            <SpinnerIcon size={18} />
                        ) : (
                            <img class="yandex-icon" src={yandexGlyph} width={24} height={24} alt="" aria-hidden="true" />
                        )}
                        <span>{busy ? "Подключение…" : "Войти через Яндекс"}</span>
                    </span>
                </button>
                <div class="privacy-policy-consent">
                    <ConsentRow
                        id="eula"
                        boxClass="eula-consent"
                        checked={eulaAccepted}
                        label="Я принимаю условия"
                        link={legalLinks.eula}
                        onConsent={onConsent}
                        onOpenLink={onOpenLink}
                    />
                    <ConsentRow
                        id="dataConsent"
                        boxClass="privacy-policy-consent"
                        checked={dataConsentAccepted}
                        label="Я даю"
                        link={legalLinks.personalDataConsent}
                        onConsent={onConsent}
                        onOpenLink={onOpenLink}
                    />
                    <p class="privacy-policy-details">
                        Подробнее об обработке данных в{" "}
                        <LinkButton link={legalLinks.personalDataPolicy} onOpenLink={onOpenLink} />
                    </p>
                </div>
                {props.consentMessage !== "" && (
                    <p class="privacy-policy-message" role="alert">
                        {props.consentMessage}
                    </p>
                )}
                {props.alert !== "" && (
                    <p class="auth-alert" role="alert">
                        {props.alert}
                    </p>
                )}
                {props.waiting && (
                    <>
                        <p class="auth-waiting">Продолжите авторизацию в браузере.</p>
                        {props.cancelVisible && (
                            <button type="button" class="auth-cancel-button launcher-update-button" onClick={onCancel}>
                                Отменить
                            </button>
                        )}
                    </>
                )}
                <p class="auth-description">
                    Орвилия — бесплатная многопользовательская игра, посвящённая раллийным гонкам на грузовиках.
                </p>
            </div>
        </section>
    );
}
