// The controls the settings tabs share: preference rows with a switch, radio
// choices, group titles and feedback lines.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { CheckIcon } from "../overlays/overlay-icons";

// The input shows what the state says after every redraw, even when a save
// fails: the browser has already moved it, and the unchanged state would not.
export function useStateChecked(checked: boolean) {
    const ref = useRef<HTMLInputElement>(null);
    useLayoutEffect(() => {
        if (ref.current && ref.current.checked !== checked)
            ref.current.checked = checked;
    });
    return ref;
}

export function PreferenceRow(props: { title: string; description: string; checked: boolean; disabled: boolean; onChange: (checked: boolean) => void }) {
    const ref = useStateChecked(props.checked);
    return (
        <label class={props.disabled ? "settings-preference-row disabled" : "settings-preference-row"}>
            <span class="settings-preference-label">
                <strong>{props.title}</strong>
                <small>{props.description}</small>
            </span>
            <span class="settings-switch">
                <input
                    ref={ref}
                    type="checkbox"
                    role="switch"
                    checked={props.checked}
                    disabled={props.disabled}
                    onChange={(event) => props.onChange(event.currentTarget.checked)}
                />
                <span class="settings-switch-track" aria-hidden="true">
                    <span class="settings-switch-knob" />
                </span>
            </span>
        </label>
    );
}

export function RadioOption(props: { name: string; checked: boolean; onChoose: () => void; children: ComponentChildren }) {
    const ref = useStateChecked(props.checked);
    return (
        <label class="settings-radio-option">
            <input ref={ref} type="radio" name={props.name} checked={props.checked} onChange={props.onChoose} />
            <span class="settings-radio-mark" aria-hidden="true" />
            <span class="settings-radio-label">{props.children}</span>
        </label>
    );
}

// A group whose title is read by assistive technology from its legend and
// seen by everyone else in a line of its own.
export function SettingsGroup(props: { class: string; title: string; disabled: boolean; children: ComponentChildren }) {
    return (
        <fieldset class={`settings-card ${props.class}`} disabled={props.disabled}>
            <legend class="settings-a11y-legend">{props.title}</legend>
            <p class="settings-group-title" aria-hidden="true">
                {props.title}
            </p>
            {props.children}
        </fieldset>
    );
}

export function StatusLine({ text }: { text: string }) {
    return text ? (
        <p class="settings-message" role="status">
            {text}
        </p>
    ) : null;
}

// A check box drawn by the page, as the first-run overlay's shortcut box.
export function CheckOption(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
    const ref = useStateChecked(props.checked);
    return (
        <label class="shortcut-option">
            <input ref={ref} type="checkbox" checked={props.checked} onChange={(event) => props.onChange(event.currentTarget.checked)} />
            <span class="shortcut-option-box">
                <CheckIcon size={16} />
            </span>
            <span>{props.label}</span>
        </label>
    );
}
