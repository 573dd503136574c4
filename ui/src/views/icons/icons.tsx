// Line icons drawn in the current text colour, and the small pictures kept in
// the page.

import type { JSX } from "preact";

type IconProps = { size: number; class?: string; strokeWidth?: number };

function Line({ size, class: className, strokeWidth = 2, children }: IconProps & { children: JSX.Element | JSX.Element[] }) {
    return (
        <svg
            class={className}
            width={size}
            height={size}
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            stroke-width={strokeWidth}
            stroke-linecap="round"
            stroke-linejoin="round"
            aria-hidden="true"
        >
            {children}
        </svg>
    );
}

export function SpinnerIcon({ size }: { size: number }) {
    return (
        <Line size={size} class="spin">
            <path d="M21 12a9 9 0 1 1-6.2-8.56" />
        </Line>
    );
}

export function DownloadIcon({ size, strokeWidth }: { size: number; strokeWidth?: number }) {
    return (
        <Line size={size} strokeWidth={strokeWidth}>
            <path d="M12 3v12" />
            <path d="m7 10 5 5 5-5" />
            <path d="M5 21h14" />
        </Line>
    );
}

export function GearIcon({ size, strokeWidth = 2 }: { size: number; strokeWidth?: number }) {
    return (
        <svg
            width={size}
            height={size}
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            stroke-width={strokeWidth}
            stroke-linecap="round"
            stroke-linejoin="round"
            aria-hidden="true"
        >
            <path d="M12.22 2h-.44a2 2 0 0 0-2 2v.18a2 2 0 0 1-1 1.73l-.43.25a2 2 0 0 1-2 0l-.15-.08a2 2 0 0 0-2.73.73l-.22.38a2 2 0 0 0 .73 2.73l.15.1a2 2 0 0 1 1 1.72v.51a2 2 0 0 1-1 1.74l-.15.09a2 2 0 0 0-.73 2.73l.22.38a2 2 0 0 0 2.73.73l.15-.08a2 2 0 0 1 2 0l.43.25a2 2 0 0 1 1 1.73V20a2 2 0 0 0 2 2h.44a2 2 0 0 0 2-2v-.18a2 2 0 0 1 1-1.73l.43-.25a2 2 0 0 1 2 0l.15.08a2 2 0 0 0 2.73-.73l.22-.39a2 2 0 0 0-.73-2.73l-.15-.08a2 2 0 0 1-1-1.74v-.5a2 2 0 0 1 1-1.74l.15-.09a2 2 0 0 0 .73-2.73l-.22-.38a2 2 0 0 0-2.73-.73l-.15.08a2 2 0 0 1-2 0l-.43-.25a2 2 0 0 1-1-1.73V4a2 2 0 0 0-2-2z" />
            <circle cx="12" cy="12" r="3" />
        </svg>
    );
}

export function ExitGlyph({ class: className }: { class?: string }) {
    return (
        <svg class={className} width="18" height="18" viewBox="0 0 18 18" fill="none" aria-hidden="true">
            <path d="M7 2.5H3.5v13H7" stroke="#fff" stroke-width="1.5" stroke-linecap="round" />
            <path d="M7.5 9h8M12.5 5.5 16 9l-3.5 3.5" stroke="#fff" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" />
        </svg>
    );
}

const svgData = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

export const yandexGlyph = svgData(
    '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><path fill="#000" d="M13.3 4h-1.9C8.2 4 6.6 5.7 6.6 8.2c0 2 .9 3.3 2.7 4.5L6.2 20h2.3l3.2-7.6-.9-.6c-1.6-1-2.3-2-2.3-3.6 0-1.8 1.1-3 3-3h1.8V20h2V4h-2Z"/></svg>',
);

export const vkLogo = svgData(
    '<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80" viewBox="0 0 80 80"><rect width="80" height="80" rx="18" fill="#0077FF"/><path fill="#fff" d="M42.6 57.6C24.4 57.6 14 45.1 13.6 24.3h9.1c.3 15.3 7 21.8 12.4 23.1V24.3h8.6v13.2c5.3-.6 10.8-6.6 12.7-13.2H65c-1.4 8.2-7.4 14.2-11.7 16.7 4.3 2 11.1 7.3 13.7 16.6h-9.5c-2-6.3-7.1-11.2-13.8-11.9v11.9h-1.1Z"/></svg>',
);

export const telegramLogo = svgData(
    '<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000"><defs><linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2AABEE"/><stop offset="1" stop-color="#229ED9"/></linearGradient></defs><circle cx="500" cy="500" r="500" fill="url(#t)"/><path fill="#fff" d="M226 494c146-63 243-105 292-126 139-58 168-68 187-68 4 0 13 1 19 6 5 4 6 9 7 13 1 4 1 12 0 19-7 79-40 271-57 359-7 37-21 50-35 51-29 3-52-19-80-38-45-29-70-48-114-77-50-33-18-52 11-81 8-8 136-125 139-136 0-1 1-6-2-9s-7-2-10-1c-4 1-75 48-212 140-20 14-38 21-55 20-18 0-53-10-78-19-32-10-57-16-55-33 1-9 14-18 38-28Z"/></svg>',
);
