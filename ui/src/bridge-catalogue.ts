// Every command the page calls with its arguments and answer, and every event
// it hears with its payload.

import type {
    AnalyticsGoalPayload,
    CloseAction,
    GameSourceSelection,
    GameUpdateStatus,
    LauncherSettings,
    LauncherState,
    LauncherUpdateStatus,
    OAuthEnvironment,
    ProgressPayload,
    SystemLauncherInstallation,
    YandexLoginResult,
    YandexLoginStart,
} from "./native-records";

type NoArguments = Record<string, never>;
type Command<Args, Answer> = { args: Args; answer: Answer };

export interface CommandCatalogue {
    get_launcher_state: Command<NoArguments, LauncherState>;
    get_system_launcher_installation: Command<NoArguments, SystemLauncherInstallation | null>;
    get_launcher_settings: Command<NoArguments, LauncherSettings>;
    folder_picker_default_path: Command<{ path: string }, string>;
    set_install_dir: Command<{ installDir: string }, LauncherSettings>;
    set_launch_at_startup: Command<{ enabled: boolean }, LauncherSettings>;
    set_reopen_after_game_exit: Command<{ enabled: boolean }, LauncherSettings>;
    set_close_action: Command<{ closeAction: CloseAction }, LauncherSettings>;
    set_download_speed_limit: Command<{ downloadSpeedLimitKbps: number | null }, LauncherSettings>;
    select_game_source: Command<{ selection: GameSourceSelection }, LauncherState>;
    set_debqa_ignore_manifest_executable: Command<{ enabled: boolean }, LauncherState>;
    set_debqa_check_updates: Command<{ enabled: boolean }, LauncherState>;
    set_debqa_oauth_environment: Command<{ environment: OAuthEnvironment }, LauncherState>;
    complete_initial_setup: Command<{ installDir: string; createShortcut: boolean }, LauncherState>;
    check_launcher_update: Command<NoArguments, LauncherUpdateStatus>;
    install_launcher_update: Command<NoArguments, LauncherUpdateStatus>;
    check_game_update: Command<NoArguments, GameUpdateStatus>;
    start_yandex_login: Command<NoArguments, YandexLoginStart>;
    finish_yandex_login: Command<{ state: string }, YandexLoginResult>;
    consume_pending_oauth_deep_link: Command<NoArguments, string | null>;
    consume_pending_analytics_goals: Command<NoArguments, string[]>;
    logout: Command<NoArguments, null>;
    exit_launcher: Command<NoArguments, null>;
    install_or_update: Command<NoArguments, LauncherState>;
    skip_component_installation: Command<NoArguments, null>;
    cancel_game_download: Command<NoArguments, null>;
    toggle_game_download_pause: Command<NoArguments, boolean>;
    verify_game_files: Command<NoArguments, LauncherState>;
    delete_game: Command<NoArguments, LauncherState>;
    launch_game: Command<{ variant?: "shipping" | "development" }, null>;
    is_game_running: Command<NoArguments, boolean>;
    is_uninstall_requested: Command<NoArguments, boolean>;
    confirm_uninstall: Command<NoArguments, null>;
}

export type CommandName = keyof CommandCatalogue;
export type CommandArguments<Name extends CommandName> = CommandCatalogue[Name]["args"];
export type CommandAnswer<Name extends CommandName> = CommandCatalogue[Name]["answer"];

// Whether the page always sends an argument or may leave it out.
export type ArgumentPresence = "required" | "optional";
type ArgumentKeys<Args> = string extends keyof Args
    ? { readonly [key: string]: never }
    : { readonly [Key in keyof Args]-?: {} extends Pick<Args, Key> ? "optional" : "required" };

// The runtime list of the page's commands with the keys of their arguments;
// the compiler keeps both equal to the catalogue above.
const pageCommands: { readonly [Name in CommandName]: ArgumentKeys<CommandArguments<Name>> } = {
    get_launcher_state: {},
    get_system_launcher_installation: {},
    get_launcher_settings: {},
    folder_picker_default_path: { path: "required" },
    set_install_dir: { installDir: "required" },
    set_launch_at_startup: { enabled: "required" },
    set_reopen_after_game_exit: { enabled: "required" },
    set_close_action: { closeAction: "required" },
    set_download_speed_limit: { downloadSpeedLimitKbps: "required" },
    select_game_source: { selection: "required" },
    set_debqa_ignore_manifest_executable: { enabled: "required" },
    set_debqa_check_updates: { enabled: "required" },
    set_debqa_oauth_environment: { environment: "required" },
    complete_initial_setup: { installDir: "required", createShortcut: "required" },
    check_launcher_update: {},
    install_launcher_update: {},
    check_game_update: {},
    start_yandex_login: {},
    finish_yandex_login: { state: "required" },
    consume_pending_oauth_deep_link: {},
    consume_pending_analytics_goals: {},
    logout: {},
    exit_launcher: {},
    install_or_update: {},
    skip_component_installation: {},
    cancel_game_download: {},
    toggle_game_download_pause: {},
    verify_game_files: {},
    delete_game: {},
    launch_game: { variant: "optional" },
    is_game_running: {},
    is_uninstall_requested: {},
    confirm_uninstall: {},
};

export const pageCommandNames = Object.keys(pageCommands) as readonly CommandName[];

export function pageArgumentKeys(name: CommandName): Readonly<Record<string, ArgumentPresence>> {
    return pageCommands[name];
}

// Commands the dispatcher knows and the page never calls: the test sign-ins
// of the command host.
export const nativeOnlyCommandNames = ["set_mock_token", "set_mock_auth"] as const;

export interface EventCatalogue {
    "launcher://progress": ProgressPayload;
    "analytics://goal": AnalyticsGoalPayload;
    "launcher://oauth-deep-link": string;
    "launcher://uninstall-requested": null;
    "game://exited": null;
    "window://focus-changed": boolean;
}

export type EventName = keyof EventCatalogue;
