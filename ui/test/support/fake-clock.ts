// Time that moves only when the test says so; due timers run in order and
// the promise chains they start settle before the next one runs.

import type { Clock, TimerHandle } from "../../src/effects/clock";

interface Timer {
    id: number;
    due: number;
    every: number | null;
    callback: () => void;
}

export async function settle(): Promise<void> {
    for (let round = 0; round < 5; round++)
        await new Promise((resolve) => setImmediate(resolve));
}

export class FakeClock implements Clock {
    private timers: Timer[] = [];
    private nextId = 1;

    constructor(private current = 1_700_000_000_000) {}

    now(): number {
        return this.current;
    }

    setTimeout(callback: () => void, ms: number): TimerHandle {
        return this.add(callback, ms, null);
    }

    setInterval(callback: () => void, ms: number): TimerHandle {
        return this.add(callback, ms, ms);
    }

    clearTimeout(handle: TimerHandle): void {
        this.timers = this.timers.filter((timer) => timer.id !== handle);
    }

    clearInterval(handle: TimerHandle): void {
        this.clearTimeout(handle);
    }

    pending(): number {
        return this.timers.length;
    }

    async advance(ms: number): Promise<void> {
        const target = this.current + ms;
        for (;;) {
            const next = this.timers.filter((timer) => timer.due <= target).sort((a, b) => a.due - b.due || a.id - b.id)[0];
            if (!next)
                break;
            this.current = next.due;
            if (next.every === null)
                this.clearTimeout(next.id);
            else
                next.due += next.every;
            next.callback();
            await settle();
        }
        this.current = target;
        await settle();
    }

    private add(callback: () => void, ms: number, every: number | null): TimerHandle {
        const id = this.nextId++;
        this.timers.push({ id, due: this.current + ms, every, callback });
        return id;
    }
}
