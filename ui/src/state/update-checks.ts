// The pair of update checks and the generation rule: a pair whose number is no
// longer the newest when both answers are in changes nothing.

import type { GameUpdateStatus, LauncherUpdateStatus } from "../native-records";
import type { PageState } from "./page-state";

export type Settled<T> = { ok: true; value: T } | { ok: false; text: string };

export type UpdateCheckEvent =
    // Every pair of checks and every install the page starts takes a new number.
    | { type: "update-generation-advanced" }
    | {
          type: "update-checks-settled";
          generation: number;
          launcher: Settled<LauncherUpdateStatus>;
          game: Settled<GameUpdateStatus>;
      }
    // The periodic check and the launcher-update action write without the rule.
    | { type: "launcher-update-status-answered"; status: LauncherUpdateStatus };

export function reduceUpdateChecks(state: PageState, event: UpdateCheckEvent): PageState {
    switch (event.type) {
        case "update-generation-advanced":
            return { ...state, updateCheckGeneration: state.updateCheckGeneration + 1 };
        case "update-checks-settled": {
            if (event.generation !== state.updateCheckGeneration)
                return state;
            // A failed check keeps what was known and shows nothing.
            return {
                ...state,
                launcherUpdateStatus: event.launcher.ok ? event.launcher.value : state.launcherUpdateStatus,
                gameUpdateStatus: event.game.ok ? event.game.value : state.gameUpdateStatus,
            };
        }
        case "launcher-update-status-answered":
            return { ...state, launcherUpdateStatus: event.status };
    }
}
