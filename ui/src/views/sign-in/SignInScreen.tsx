import logo from "../../assets/logo-tv.png";
import { SpinnerIcon, yandexGlyph } from "../icons/icons";

export interface SignInScreenProps {
    busy: boolean;
    consentsGiven: boolean;
    onSignIn?: () => void;
}

export function SignInScreen({ busy, consentsGiven, onSignIn }: SignInScreenProps) {
    return (
        <section class="auth-screen" aria-label="Авторизация">
            <div class="figma-foreground-layer" aria-hidden="true" />
            <div class="auth-login">
                <img class="auth-logo" src={logo} alt="ТЕРВАК Орвилия" />
                <h1>Войдите, чтобы скачать игру</h1>
                <p class="auth-login-note">После авторизации станет доступна загрузка.</p>
                <button
                    type="button"
                    class="yandex-login-button"
                    disabled={busy || !consentsGiven}
                    data-waiting={busy ? "true" : undefined}
                    onClick={onSignIn}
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
                <p class="auth-description">
                    Орвилия — бесплатная многопользовательская игра, посвящённая раллийным гонкам на грузовиках.
                </p>
            </div>
        </section>
    );
}
