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

export function TitleBar({ signedIn, logoutBlocked, onLogout, onMinimize, onClose }: TitleBarProps) {
    return (
        <header class="topbar" {...drag}>
            {signedIn && (
                <button
                    type="button"
                    class="topbar-logout"
                    disabled={logoutBlocked}
                    title={logoutBlocked ? "Нельзя выйти во время загрузки или работы игры" : "Выйти"}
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
