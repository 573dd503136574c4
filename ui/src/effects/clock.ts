// Time as the page's operations see it; tests pass a fake one.

export type TimerHandle = unknown;

export interface Clock {
    // Milliseconds since the Unix epoch.
    now(): number;
    setTimeout(callback: () => void, ms: number): TimerHandle;
    clearTimeout(handle: TimerHandle): void;
    setInterval(callback: () => void, ms: number): TimerHandle;
    clearInterval(handle: TimerHandle): void;
}

export const systemClock: Clock = {
    now: () => Date.now(),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
    clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

// Completes after `ms` milliseconds.
export function delay(clock: Clock, ms: number): Promise<void> {
    return new Promise((resolve) => {
        clock.setTimeout(resolve, ms);
    });
}
