import type { WebAnalytics } from "../../src/analytics/web-analytics";

// Web analytics whose tag script loads, or fails to, when the test says so.
export class FakeAnalytics implements WebAnalytics {
    readonly goals: string[] = [];
    private loading: Promise<void>;
    private finish!: (ok: boolean) => void;

    constructor() {
        this.loading = new Promise((resolve, reject) => {
            this.finish = (ok) => (ok ? resolve() : reject("Не удалось загрузить Яндекс.Метрику"));
        });
        this.loading.catch(() => {});
    }

    loaded(): void {
        this.finish(true);
    }

    failed(): void {
        this.finish(false);
    }

    load(): Promise<void> {
        return this.loading;
    }

    reachGoal(goal: string): void {
        this.goals.push(goal);
    }
}
