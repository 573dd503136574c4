// The settings dialog: the tab list on the left, the selected tab's panel on
// the right. It keeps no copy of the settings; every control shows what the
// native side last answered.

import type { PageContext } from "../../effects/page-context";
import type { PageState, SettingsTab } from "../../state/page-state";
import { closesOnEscapeProps, initialFocusProps, modalProps } from "../modal-focus";
import { CrossIcon } from "../overlays/overlay-icons";
import { AboutTab } from "./AboutTab";
import { DebqaTab } from "./DebqaTab";
import { DownloadTab } from "./DownloadTab";
import { GameTab } from "./GameTab";
import { GeneralTab } from "./GeneralTab";
import { onTabKeyDown, visibleTabs } from "./settings-tabs";

type Props = { state: PageState; context: PageContext };

function TabPanel({ tab, state, context }: Props & { tab: SettingsTab }) {
    switch (tab) {
        case "general":
            return <GeneralTab state={state} context={context} />;
        case "download":
            return <DownloadTab state={state} context={context} />;
        case "game":
            return <GameTab state={state} context={context} />;
        case "about":
            return <AboutTab context={context} />;
        case "debqa":
            return <DebqaTab state={state} context={context} />;
    }
}

export function SettingsDialog({ state, context }: Props) {
    const { store } = context;
    const close = () => store.dispatch({ type: "settings-closed" });
    const tabs = visibleTabs(state.launcherState.debqaEnabled);
    const selected = tabs.find((tab) => tab.id === state.settingsTab) ?? tabs[0]!;
    return (
        <div
            class="settings-modal-backdrop"
            {...modalProps}
            {...closesOnEscapeProps}
            role="presentation"
            onMouseDown={(event) => {
                if (event.target !== event.currentTarget)
                    return;
                // The press would move the focus to the page's body after
                // the dialog gave it back to its opener.
                event.preventDefault();
                close();
            }}
        >
            <div class="settings-modal settings-dialog" role="dialog" aria-modal="true" aria-labelledby="settings-title">
                <button type="button" class="settings-modal-close" aria-label="Закрыть настройки" onClick={close}>
                    <CrossIcon size={20} />
                </button>
                <nav class="settings-navigation">
                    <h2 id="settings-title">Настройки</h2>
                    <div class="settings-tab-list" role="tablist" aria-label="Разделы настроек" aria-orientation="vertical">
                        {tabs.map((tab) => {
                            const isSelected = tab.id === selected.id;
                            return (
                                <button
                                    key={tab.id}
                                    type="button"
                                    role="tab"
                                    id={`settings-tab-${tab.id}`}
                                    class={isSelected ? "selected" : undefined}
                                    aria-selected={isSelected}
                                    aria-controls="settings-active-panel"
                                    tabIndex={isSelected ? 0 : -1}
                                    {...(isSelected ? initialFocusProps : {})}
                                    onClick={() => store.dispatch({ type: "settings-tab-selected", tab: tab.id })}
                                    onKeyDown={onTabKeyDown}
                                >
                                    {tab.icon()}
                                    <span>{tab.label}</span>
                                </button>
                            );
                        })}
                    </div>
                </nav>
                <section class="settings-content">
                    <header class="settings-content-header">
                        <p>Настройки лаунчера</p>
                        <h3>{selected.label}</h3>
                    </header>
                    <div class="settings-tab-panel" id="settings-active-panel" role="tabpanel" aria-labelledby={`settings-tab-${selected.id}`}>
                        <TabPanel tab={selected.id} state={state} context={context} />
                    </div>
                </section>
            </div>
        </div>
    );
}
