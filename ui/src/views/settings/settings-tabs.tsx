// The tabs of the settings dialog in their order; DEBQA only in debug-QA mode.

import type { JSX } from "preact";
import type { SettingsTab } from "../../state/page-state";
import { DownloadIcon, GearIcon } from "../icons/icons";
import { InfoIcon, MonitorIcon, ShieldCheckIcon, tabStroke } from "./settings-icons";

export interface SettingsTabEntry {
    id: SettingsTab;
    label: string;
    icon: () => JSX.Element;
}

const iconSize = 18;

export const settingsTabs: readonly SettingsTabEntry[] = [
    { id: "general", label: "Общие", icon: () => <GearIcon size={iconSize} strokeWidth={tabStroke} /> },
    { id: "download", label: "Загрузка", icon: () => <DownloadIcon size={iconSize} strokeWidth={tabStroke} /> },
    { id: "game", label: "Игра", icon: () => <MonitorIcon size={iconSize} /> },
    { id: "about", label: "О лаунчере", icon: () => <InfoIcon size={iconSize} /> },
];

export const debqaTab: SettingsTabEntry = { id: "debqa", label: "DEBQA", icon: () => <ShieldCheckIcon size={iconSize} /> };

export function visibleTabs(debqaEnabled: boolean): readonly SettingsTabEntry[] {
    return debqaEnabled ? [...settingsTabs, debqaTab] : settingsTabs;
}

// ArrowDown and ArrowUp go round the list, Home and End to its ends; the
// target is focused and pressed, so the tab changes at once.
export function onTabKeyDown(event: KeyboardEvent): void {
    const moves: Record<string, (index: number, count: number) => number> = {
        ArrowDown: (index, count) => (index + 1) % count,
        ArrowUp: (index, count) => (index - 1 + count) % count,
        Home: () => 0,
        End: (_index, count) => count - 1,
    };
    const move = moves[event.key];
    const current = event.currentTarget as HTMLElement;
    const list = current.closest('[role="tablist"]');
    if (!move || !list)
        return;
    event.preventDefault();
    const buttons = [...list.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    const target = buttons[move(buttons.indexOf(current as HTMLButtonElement), buttons.length)];
    target?.focus();
    target?.click();
}
