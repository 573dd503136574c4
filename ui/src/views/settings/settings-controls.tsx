// The controls the settings tabs share: preference rows with a switch, radio
// choices, group titles and feedback lines.
//
// While a save of their tab runs the controls are busy, not disabled: a
// disabled control that has the focus loses it to the page's body, and a
// keyboard player would then have to find the control again after every
// save. A busy control keeps the focus, says it is unavailable to assistive
// technology (aria-disabled), looks disabled and ignores every press and
// arrow key, so the saves of a tab still run one at a time.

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

// What a busy control takes from its input element: the mark for assistive
// technology, and presses (a click, Space, a click on its label) and arrow
// keys turned away before the browser changes the control.
interface BusyInputProps {
    "aria-disabled"?: "true";
    onClick?: (event: MouseEvent) => void;
    onKeyDown?: (event: KeyboardEvent) => void;
}

function busyInputProps(busy: boolean): BusyInputProps {
    if (!busy)
        return {};
    return {
        "aria-disabled": "true",
        onClick: (event) => event.preventDefault(),
        onKeyDown: (event) => {
            if (event.key.startsWith("Arrow"))
                event.preventDefault();
        },
    };
}

export function PreferenceRow(props: {
    title: string;
    description: string;
    checked: boolean;
    disabled: boolean;
    busy: boolean;
    onChange: (checked: boolean) => void;
}) {
    const ref = useStateChecked(props.checked);
    return (
        <label class={props.disabled || props.busy ? "settings-preference-row disabled" : "settings-preference-row"}>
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
                    {...busyInputProps(props.busy)}
                    onChange={(event) => props.onChange(event.currentTarget.checked)}
                />
                <span class="settings-switch-track" aria-hidden="true">
                    <span class="settings-switch-knob" />
                </span>
            </span>
        </label>
    );
}

export function RadioOption(props: { name: string; checked: boolean; busy: boolean; onChoose: () => void; children: ComponentChildren }) {
    const ref = useStateChecked(props.checked);
    return (
        <label class="settings-radio-option">
            <input ref={ref} type="radio" name={props.name} checked={props.checked} {...busyInputProps(props.busy)} onChange={props.onChoose} />
            <span class="settings-radio-mark" aria-hidden="true" />
            <span class="settings-radio-label">{props.children}</span>
        </label>
    );
}

// A group whose title is read by assistive technology from its legend and
// seen by everyone else in a line of its own. A busy group looks disabled;
// its controls are busy themselves.
export function SettingsGroup(props: { class: string; title: string; disabled: boolean; busy: boolean; children: ComponentChildren }) {
    return (
        <fieldset class={`settings-card ${props.class}`} disabled={props.disabled} aria-disabled={props.busy ? "true" : undefined}>
            <legend class="settings-a11y-legend">{props.title}</legend>
            <p class="settings-group-title" aria-hidden="true">
                {props.title}
            </p>
            {props.children}
        </fieldset>
    );
}

// With `reveal`, each new text is scrolled into the tab's view: a result
// that lands below the fold (the check's and the deletion's, under the
// maintenance card) is seen without a scroll.
export function StatusLine({ text, reveal }: { text: string; reveal?: boolean }) {
    const line = useRef<HTMLParagraphElement>(null);
    useLayoutEffect(() => {
        if (reveal && text)
            line.current?.scrollIntoView({ block: "nearest" });
    }, [reveal, text]);
    return text ? (
        <p ref={line} class="settings-message" role="status">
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
