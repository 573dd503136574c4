// While a modal overlay or dialog is shown it owns the keyboard: everything it
// covers is inert (no focus, no click, no key), the focus moves into it when it
// opens and back where it was when it closes, and Tab and Shift+Tab go round
// inside it. Each modal marks its full-window layer with `modalAttribute`, and
// may mark the control that takes the focus first with `initialFocusAttribute`
// (else the first control does). Escape stays with the page's key handler,
// which acts only while the modal on top is one that Escape closes
// (`closesOnEscapeAttribute`): never on a layer another dialog stands over.
//
// A control that is disabled while it has the focus (the pause button once a
// cancel is sent) leaves the focus on the page's body, where no key does
// anything. The keeper notes such a control and gives it the focus back once
// it can take it, unless the player has moved on; a modal that opens
// meanwhile counts it as what opened it. A control that goes away with the
// focus (the download controls at the end of a download, the sign-in button
// once the player is signed in), and a closing modal whose opener is gone or
// cannot take the focus, give it to the main button (`mainButtonAttribute`),
// now or once that button can take it; on a screen marked with
// `firstControlFallbackAttribute` (the sign-in screen, whose button stays
// disabled until both consents are ticked) its first control takes it while
// the main button cannot. A press beside a modal's card, on its full-window
// layer, leaves the focus where it was: the browser would give it to the
// page's body.

import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

export const modalAttribute = "data-modal";
export const initialFocusAttribute = "data-initial-focus";

export const mainButtonAttribute = "data-main-button";
export const firstControlFallbackAttribute = "data-first-control-fallback";
export const closesOnEscapeAttribute = "data-closes-on-escape";

export const modalProps = { [modalAttribute]: "" };
export const initialFocusProps = { [initialFocusAttribute]: "" };
export const mainButtonProps = { [mainButtonAttribute]: "" };
export const firstControlFallbackProps = { [firstControlFallbackAttribute]: "" };
export const closesOnEscapeProps = { [closesOnEscapeAttribute]: "" };

const focusableSelector = "a[href], button, input, select, textarea, [tabindex]";

function stackLevel(element: Element): number {
    const level = Number.parseInt(getComputedStyle(element).zIndex, 10);
    return Number.isNaN(level) ? 0 : level;
}

// The modal drawn on top: the highest layer, and of equal layers the later one.
function topModal(root: ParentNode): HTMLElement | null {
    let top: HTMLElement | null = null;
    for (const modal of root.querySelectorAll<HTMLElement>(`[${modalAttribute}]`))
        if (top === null || stackLevel(modal) >= stackLevel(top))
            top = modal;
    return top;
}

// Whether the modal drawn on top is one that Escape closes.
export function topModalClosesOnEscape(root: ParentNode): boolean {
    return topModal(root)?.hasAttribute(closesOnEscapeAttribute) ?? false;
}

// The controls Tab stops at inside `container`, in order: of a group of radio
// buttons only the checked one, as the browser does.
export function tabStops(container: Element): HTMLElement[] {
    const candidates = [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter(
        (element) => element.tabIndex >= 0 && !element.matches(":disabled") && element.getClientRects().length > 0,
    );
    return candidates.filter((element) => {
        if (!(element instanceof HTMLInputElement) || element.type !== "radio" || element.checked)
            return true;
        return !candidates.some((other) => other instanceof HTMLInputElement && other.type === "radio" && other.name === element.name && other.checked);
    });
}

function focusWithin(modal: HTMLElement): void {
    const stops = tabStops(modal);
    const marked = stops.find((element) => element.hasAttribute(initialFocusAttribute));
    (marked ?? stops[0])?.focus();
}

function canTakeFocus(element: Element | null): element is HTMLElement {
    return (
        element instanceof HTMLElement &&
        element !== element.ownerDocument.body &&
        element.isConnected &&
        element.closest("[inert]") === null &&
        !element.matches(":disabled")
    );
}

// Keeps the marks of one document: which modal is on top, what each open
// modal gives the focus back to, which elements it made inert, and the
// control that lost the focus by being disabled (or the main button a closed
// modal owes the focus to) while the focus rests on the body.
export class ModalFocus {
    private readonly returns = new Map<HTMLElement, Element | null>();
    private covered = new Set<Element>();
    private top: HTMLElement | null = null;
    private lastFocused: Element | null = null;
    private owed: HTMLElement | null = null;

    constructor(private readonly root: Document) {}

    // Called whenever an element takes the focus: the player (or the page)
    // has moved on, so nothing is owed any more.
    onFocusIn(event: FocusEvent): void {
        if (event.target instanceof Element && event.target !== this.root.body) {
            this.lastFocused = event.target;
            this.owed = null;
        }
    }

    // Called whenever an element gives the focus up. One that stays usable
    // was left by the player (a press beside every control); one that was
    // disabled, or taken out of the page, is noted after the render that did
    // it, which runs before this decides.
    onFocusOut(event: FocusEvent): void {
        const left = event.target;
        if (left !== this.lastFocused || !(left instanceof Element))
            return;
        queueMicrotask(() => {
            if (this.lastFocused === left && left.isConnected && !left.matches(":disabled"))
                this.lastFocused = null;
        });
    }

    // Called after every render of the page.
    update(): void {
        this.noteLostFocus();
        const open = new Set(this.root.querySelectorAll<HTMLElement>(`[${modalAttribute}]`));
        let returnTo: Element | null = null;
        let closed = false;
        for (const [modal, back] of this.returns)
            if (!open.has(modal)) {
                this.returns.delete(modal);
                returnTo = back;
                closed = true;
            }
        for (const modal of open)
            if (!this.returns.has(modal))
                this.returns.set(modal, this.focusOwner());
        const top = topModal(this.root);
        this.cover(top);
        if (top !== this.top) {
            this.top = top;
            if (closed && top === null)
                this.giveBack(returnTo);
            else if (closed && canTakeFocus(returnTo) && top !== null && top.contains(returnTo))
                returnTo.focus();
            else if (top !== null)
                focusWithin(top);
        }
        this.payOwed();
    }

    private restingOnBody(): boolean {
        const active = this.root.activeElement;
        return active === null || active === this.root.body;
    }

    // A focused control that a render disabled either still holds the focus
    // (the browser moves it to the body when it next draws) or has already
    // lost it to the body, without a focus event either way.
    private noteLostFocus(): void {
        const candidate = this.restingOnBody() ? this.lastFocused : this.root.activeElement;
        if (this.owed !== null || !(candidate instanceof HTMLElement))
            return;
        if (candidate.isConnected && candidate.matches(":disabled"))
            this.owed = candidate;
        else if (!candidate.isConnected && this.top === null)
            this.owed = this.mainButton();
    }

    // What has the focus, or is owed it while the focus rests on the body.
    private focusOwner(): Element | null {
        return this.restingOnBody() ? this.owed : this.root.activeElement;
    }

    private mainButton(): HTMLElement | null {
        return this.root.querySelector<HTMLElement>(`[${mainButtonAttribute}]`);
    }

    // The last modal closed: the focus goes back to its opener, or to the
    // main button when the opener is gone or cannot take it now.
    private giveBack(opener: Element | null): void {
        const target = canTakeFocus(opener) ? opener : this.mainButton();
        if (canTakeFocus(target))
            target.focus();
        else
            this.owed = opener instanceof HTMLElement && opener.isConnected ? opener : this.mainButton();
    }

    private payOwed(): void {
        const owed = this.owed;
        if (owed === null)
            return;
        if (owed === this.root.activeElement && !owed.matches(":disabled")) {
            // It was enabled again before the browser moved the focus away.
            this.owed = null;
            return;
        }
        if (!this.restingOnBody())
            return;
        if (!owed.isConnected)
            this.owed = this.top === null ? this.mainButton() : null;
        else if (canTakeFocus(owed))
            owed.focus();
        else if (owed === this.mainButton())
            this.firstControlInPlaceOf(owed)?.focus();
    }

    // The first control of the screen that stands in for its main button
    // while that cannot take the focus.
    private firstControlInPlaceOf(mainButton: HTMLElement): HTMLElement | undefined {
        const screen = mainButton.closest(`[${firstControlFallbackAttribute}]`);
        return screen === null ? undefined : tabStops(screen).find(canTakeFocus);
    }

    // A press on a modal's layer itself, beside its card.
    onMouseDown(event: MouseEvent): void {
        if (event.target instanceof Element && event.target.hasAttribute(modalAttribute))
            event.preventDefault();
    }

    // Tab from the last control goes to the first, Shift+Tab from the first to
    // the last, and a focus outside the modal comes back into it.
    onKeyDown(event: KeyboardEvent): void {
        const top = this.top;
        if (event.key !== "Tab" || top === null || !top.isConnected)
            return;
        const stops = tabStops(top);
        const active = this.root.activeElement;
        const first = stops[0];
        const last = stops[stops.length - 1];
        if (first === undefined || last === undefined) {
            event.preventDefault();
            return;
        }
        const inside = active !== null && top.contains(active);
        if (!inside || (event.shiftKey ? active === first : active === last)) {
            event.preventDefault();
            (event.shiftKey ? last : first).focus();
        }
    }

    // Every sibling of the top modal and of each of its ancestors is covered.
    private cover(top: HTMLElement | null): void {
        const covered = new Set<Element>();
        for (let at: Element | null = top; at !== null && at !== this.root.body; at = at.parentElement)
            for (const sibling of at.parentElement?.children ?? [])
                if (sibling !== at)
                    covered.add(sibling);
        for (const element of this.covered)
            if (!covered.has(element))
                element.removeAttribute("inert");
        // Set only where it is missing: a change, even to the same value,
        // restyles the subtree, and the page renders at every progress event.
        for (const element of covered)
            if (!element.hasAttribute("inert"))
                element.setAttribute("inert", "");
        this.covered = covered;
    }
}

// Keeps the modals of the page's document after every render of the caller,
// which renders every modal.
export function useModalFocus(): void {
    const keeper = useRef<ModalFocus | null>(null);
    keeper.current ??= new ModalFocus(document);
    useLayoutEffect(() => keeper.current!.update());
    useEffect(() => {
        const onKeyDown = (event: KeyboardEvent) => keeper.current!.onKeyDown(event);
        const onFocusIn = (event: FocusEvent) => keeper.current!.onFocusIn(event);
        const onFocusOut = (event: FocusEvent) => keeper.current!.onFocusOut(event);
        const onMouseDown = (event: MouseEvent) => keeper.current!.onMouseDown(event);
        document.addEventListener("keydown", onKeyDown);
        document.addEventListener("focusin", onFocusIn);
        document.addEventListener("focusout", onFocusOut);
        document.addEventListener("mousedown", onMouseDown);
        return () => {
            document.removeEventListener("keydown", onKeyDown);
            document.removeEventListener("focusin", onFocusIn);
            document.removeEventListener("focusout", onFocusOut);
            document.removeEventListener("mousedown", onMouseDown);
        };
    }, []);
}
