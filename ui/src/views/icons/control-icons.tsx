// Filled glyphs of the download controls, in the current text colour.

const solid = { viewBox: "0 0 24 24", fill: "currentColor", "aria-hidden": true } as const;

export function PlayIcon({ size }: { size: number }) {
    return (
        <svg width={size} height={size} {...solid}>
            <path d="M7 4.5v15a1 1 0 0 0 1.52.85l12-7.5a1 1 0 0 0 0-1.7l-12-7.5A1 1 0 0 0 7 4.5Z" />
        </svg>
    );
}

export function PauseIcon({ size }: { size: number }) {
    return (
        <svg width={size} height={size} {...solid}>
            <rect x="5" y="4" width="5" height="16" rx="1" />
            <rect x="14" y="4" width="5" height="16" rx="1" />
        </svg>
    );
}

export function CrossIcon({ size }: { size: number }) {
    return (
        <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" aria-hidden="true">
            <path d="M6 6l12 12M18 6 6 18" />
        </svg>
    );
}
