// A bridge whose answers the test gives one call at a time.

import type { Bridge, FolderDialogOptions, Remover } from "../../src/bridge";
import type { CommandName, EventCatalogue, EventName } from "../../src/bridge-catalogue";

interface PendingCall {
    name: string;
    args: unknown;
    resolve: (value: unknown) => void;
    reject: (text: string) => void;
    settled: boolean;
}

export class FakeBridge implements Bridge {
    readonly calls: PendingCall[] = [];
    readonly listened: string[] = [];
    readonly failingListens = new Map<string, string>();
    private handlers = new Map<string, Set<(payload: unknown) => void>>();

    names(): string[] {
        return this.calls.map((call) => call.name);
    }

    count(name: CommandName): number {
        return this.calls.filter((call) => call.name === name).length;
    }

    private oldestPending(name: string): PendingCall {
        const call = this.calls.find((candidate) => candidate.name === name && !candidate.settled);
        if (!call)
            throw new Error(`no pending call of ${name}`);
        call.settled = true;
        return call;
    }

    answer(name: CommandName, value: unknown): void {
        this.oldestPending(name).resolve(value);
    }

    fail(name: CommandName, text: string): void {
        this.oldestPending(name).reject(text);
    }

    emit<Name extends EventName>(name: Name, payload: EventCatalogue[Name]): void {
        for (const handler of [...(this.handlers.get(name) ?? [])])
            handler(payload);
    }

    listenerCount(name: EventName): number {
        return this.handlers.get(name)?.size ?? 0;
    }

    invoke(name: CommandName, args?: unknown): Promise<never> {
        return new Promise((resolve, reject) => {
            this.calls.push({ name, args: args ?? {}, resolve: resolve as (value: unknown) => void, reject, settled: false });
        });
    }

    async listen(name: EventName, handler: (payload: never) => void): Promise<Remover> {
        this.listened.push(name);
        const failure = this.failingListens.get(name);
        if (failure !== undefined)
            throw failure;
        const set = this.handlers.get(name) ?? new Set();
        this.handlers.set(name, set);
        const registration = (payload: unknown) => handler(payload as never);
        set.add(registration);
        return () => set.delete(registration);
    }

    async minimizeWindow(): Promise<void> {}
    async closeWindow(): Promise<void> {}
    async onFocusChanged(): Promise<Remover> {
        return () => {};
    }
    async openFolderDialog(_options: FolderDialogOptions): Promise<string | null> {
        return null;
    }
    async openUrl(): Promise<void> {}
    async startDragging(): Promise<void> {}
    async toggleMaximize(): Promise<void> {}
}
