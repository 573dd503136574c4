// The small pictures of the overlays, drawn in the current text colour.

export function Stroke({ size, d, width = 2 }: { size: number; d: string[]; width?: number }) {
    return (
        <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width={width} stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
            {d.map((path) => (
                <path key={path} d={path} />
            ))}
        </svg>
    );
}

export const CrossIcon = ({ size }: { size: number }) => <Stroke size={size} d={["M18 6 6 18", "m6 6 12 12"]} />;

export const BinIcon = ({ size }: { size: number }) => (
    <Stroke size={size} d={["M3 6h18", "M8 6V4h8v2", "M19 6l-1 14H6L5 6", "M10 11v6", "M14 11v6"]} />
);

export const CheckIcon = ({ size }: { size: number }) => <Stroke size={size} d={["M20 6 9 17l-5-5"]} />;

export function FolderGlyph() {
    return (
        <svg class="first-run-install-folder-icon" width="16" height="14" viewBox="0 0 16 14" aria-hidden="true">
            <path fill="#fff" d="M1.5 0h4.2l1.6 2H14.5A1.5 1.5 0 0 1 16 3.5v9A1.5 1.5 0 0 1 14.5 14h-13A1.5 1.5 0 0 1 0 12.5v-11A1.5 1.5 0 0 1 1.5 0Z" />
        </svg>
    );
}
