import { dragRegionAttribute } from "../../bridge";
import { ExitGlyph } from "../icons/icons";

export interface TitleBarProps {
    signedIn: boolean;
    logoutBlocked: boolean;
    onLogout: () => void;
    onMinimize: () => void;
    onClose: () => void;
}

const drag = { [dragRegionAttribute]: "" };

export function TitleDragRegion() {
    return <div class="title-drag-region" {...drag} />;
}

// The log-out button's tooltip is drawn by the page (tooltip.css): the web
// view's own would stay over the title bar after the sign-out has taken the
// button away, until the pointer next moves.
export function TitleBar({ signedIn, logoutBlocked, onLogout, onMinimize, onClose }: TitleBarProps) {
    return (
        <header class="topbar" {...drag}>
            {signedIn && (
                <button
                    type="button"
                    class="topbar-logout"
                    disabled={logoutBlocked}
                    data-tooltip={logoutBlocked ? "Нельзя выйти во время загрузки или работы игры" : "Выйти"}
                    aria-label="Выйти"
                    onClick={onLogout}
                >
                    <ExitGlyph class="topbar-logout-icon" />
                    Выйти
                </button>
            )}
            <button type="button" class="window-control" aria-label="Свернуть" onClick={onMinimize}>
                <span class="window-glyph window-glyph-minimize" />
            </button>
            <button type="button" class="window-control" aria-label="Закрыть" onClick={onClose}>
                <span class="window-glyph window-glyph-close" />
            </button>
        </header>
    );
}
