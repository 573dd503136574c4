// The OAuth environment list of the DEBQA tab, drawn by the page: the web
// view's own list tells nothing when the player picks the entry already
// chosen, and that choice, too, closes the settings.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { OAuthEnvironment } from "../../native-records";
import { oauthEnvironmentOptions } from "../../state/debqa";

export interface EnvironmentListProps {
    value: OAuthEnvironment;
    disabled: boolean;
    onChoose: (environment: OAuthEnvironment) => void;
}

const entryMoves: Record<string, (index: number, count: number) => number> = {
    ArrowDown: (index, count) => Math.min(index + 1, count - 1),
    ArrowUp: (index) => Math.max(index - 1, 0),
    Home: () => 0,
    End: (_index, count) => count - 1,
};

export function EnvironmentList({ value, disabled, onChoose }: EnvironmentListProps) {
    const [open, setOpen] = useState(false);
    const button = useRef<HTMLButtonElement>(null);
    const list = useRef<HTMLUListElement>(null);
    const current = oauthEnvironmentOptions.find((option) => option.value === value) ?? oauthEnvironmentOptions[0]!;
    // The open list starts on the chosen entry, as the web view's own does.
    useLayoutEffect(() => {
        if (open)
            list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
    }, [open]);
    const choose = (environment: OAuthEnvironment) => {
        setOpen(false);
        button.current?.focus();
        onChoose(environment);
    };
    // Escape closes only the list, never the settings under it: the key goes
    // no further.
    const onListKeyDown = (event: KeyboardEvent) => {
        const entries = [...list.current!.querySelectorAll<HTMLElement>('[role="option"]')];
        const at = entries.indexOf(document.activeElement as HTMLElement);
        const move = entryMoves[event.key];
        if (move)
            entries[move(at, entries.length)]?.focus();
        else if (event.key === "Enter" || event.key === " ")
            choose(oauthEnvironmentOptions[Math.max(at, 0)]!.value);
        else if (event.key === "Escape") {
            setOpen(false);
            button.current?.focus();
        } else {
            if (event.key === "Tab")
                setOpen(false);
            return;
        }
        event.preventDefault();
        event.stopPropagation();
    };
    return (
        <div
            class="oauth-environment-field"
            onFocusOut={(event) => {
                if (!event.currentTarget.contains(event.relatedTarget as Node | null))
                    setOpen(false);
            }}
        >
            <button
                ref={button}
                id="oauth-environment"
                type="button"
                class="oauth-environment-select"
                aria-haspopup="listbox"
                aria-expanded={open}
                disabled={disabled}
                onClick={() => setOpen(!open)}
                onKeyDown={(event) => {
                    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                        event.preventDefault();
                        setOpen(true);
                    }
                }}
            >
                {current.label}
            </button>
            {open && (
                <ul class="oauth-environment-options" role="listbox" aria-label="Окружение авторизации" ref={list} onKeyDown={onListKeyDown}>
                    {oauthEnvironmentOptions.map((option) => (
                        <li key={option.value} role="option" tabIndex={-1} aria-selected={option.value === value} onClick={() => choose(option.value)}>
                            {option.label}
                        </li>
                    ))}
                </ul>
            )}
        </div>
    );
}
