// The pictures of the settings dialog, drawn in the current text colour.

import { Stroke } from "../overlays/overlay-icons";

export const tabStroke = 1.9;

export const MonitorIcon = ({ size }: { size: number }) => (
    <Stroke size={size} width={tabStroke} d={["M4 4h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z", "M8 20h8", "M12 16v4"]} />
);

export const InfoIcon = ({ size }: { size: number }) => (
    <Stroke size={size} width={tabStroke} d={["M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20z", "M12 16v-4", "M12 8h.01"]} />
);

export const ShieldCheckIcon = ({ size }: { size: number }) => (
    <Stroke size={size} width={tabStroke} d={["M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z", "m9 12 2 2 4-4"]} />
);

export const PenIcon = ({ size }: { size: number }) => (
    <Stroke size={size} d={["M17 3a2.85 2.85 0 1 1 4 4L7.5 20.5 2 22l1.5-5.5z", "m15 5 4 4"]} />
);

export const OpenFolderIcon = ({ size }: { size: number }) => (
    <Stroke
        size={size}
        d={["m6 14 1.45-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.55 6a2 2 0 0 1-1.94 1.5H4a2 2 0 0 1-2-2V5c0-1.1.9-2 2-2h3.93a2 2 0 0 1 1.66.9l.82 1.2a2 2 0 0 0 1.66.9H18a2 2 0 0 1 2 2v2"]}
    />
);

export const FileCheckIcon = ({ size }: { size: number }) => (
    <Stroke size={size} d={["M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z", "M14 2v6h6", "m9 15 2 2 4-4"]} />
);

export const ChevronRightIcon = ({ size }: { size: number }) => <Stroke size={size} d={["m9 18 6-6-6-6"]} />;
