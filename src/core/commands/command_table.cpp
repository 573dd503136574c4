#include "core/commands/command_table.h"

#include "core/commands/command_arguments.h"
#include "core/commands/launcher_settings.h"
#include "core/commands/launcher_state.h"

#include <string>

namespace tervak::commands {

namespace {

// Bodies that have not been built yet say so, so that the page never takes a
// stand-in for success.
CommandWrapper not_available(std::string_view name)
{
    return [name](nlohmann::ordered_json const&) -> CommandAnswer {
        return failure("Команда пока недоступна: " + std::string(name));
    };
}

CommandEntry entry(std::string_view name, CommandKind kind) { return { name, kind, not_available(name) }; }

// A wrapper whose body answers a record: decode with `decode`, call, encode.
template<class Body>
CommandEntry command(std::string_view name, CommandKind kind, Body body)
{
    return { name, kind, [name, body](nlohmann::ordered_json const& arguments) -> CommandAnswer {
                return body(CommandArguments(name, arguments));
            } };
}

CommandAnswer state_answer(Result<LauncherState> const& state)
{
    if (!state)
        return failure(state.error());
    return serialize_launcher_state(*state);
}

CommandAnswer settings_answer(Result<LauncherSettings> const& settings)
{
    if (!settings)
        return failure(settings.error());
    return serialize_launcher_settings(*settings);
}

std::vector<CommandEntry> build_table(CommandContext& context)
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    return {
        command("get_launcher_state", Inline, [](Args) { return state_answer(get_launcher_state()); }),
        command("get_launcher_settings", Short, [](Args) { return settings_answer(get_launcher_settings()); }),
        command("set_install_dir", Short,
            [](Args args) -> CommandAnswer { return settings_answer(set_install_dir(TRY(args.text("installDir")))); }),
        command("set_launch_at_startup", Short,
            [](Args args) -> CommandAnswer { return settings_answer(set_launch_at_startup(TRY(args.boolean("enabled")))); }),
        command("set_reopen_after_game_exit", Short, [](Args args) -> CommandAnswer {
            return settings_answer(set_reopen_after_game_exit(TRY(args.boolean("enabled"))));
        }),
        command("set_close_action", Short, [](Args args) -> CommandAnswer {
            return settings_answer(set_close_action(TRY(args.required<core::CloseAction>("closeAction"))));
        }),
        command("set_download_speed_limit", Short, [](Args args) -> CommandAnswer {
            return settings_answer(set_download_speed_limit(TRY(args.optional_count("downloadSpeedLimitKbps"))));
        }),
        command("folder_picker_default_path", Short, [](Args args) -> CommandAnswer {
            return nlohmann::ordered_json(folder_picker_default_path(TRY(args.text("path"))));
        }),
        command("set_debqa_ignore_manifest_executable", Short, [](Args args) -> CommandAnswer {
            return state_answer(set_debqa_ignore_manifest_executable(TRY(args.boolean("enabled"))));
        }),
        command("set_debqa_check_updates", Short, [](Args args) -> CommandAnswer {
            return state_answer(set_debqa_check_updates(TRY(args.boolean("enabled"))));
        }),
        command("set_debqa_oauth_environment", Short, [](Args args) -> CommandAnswer {
            return state_answer(set_debqa_oauth_environment(TRY(args.required<core::OAuthEnvironment>("environment"))));
        }),
        command("exit_launcher", Short, [&context](Args) -> CommandAnswer {
            if (context.request_exit)
                context.request_exit(0);
            return nlohmann::ordered_json(nullptr);
        }),
        entry("start_yandex_login", Short),
        entry("finish_yandex_login", Long),
        entry("consume_pending_oauth_deep_link", Short),
        entry("consume_pending_analytics_goals", Short),
        entry("logout", Short),
        entry("set_mock_token", Inline),
        entry("set_mock_auth", Short),
        entry("select_game_source", Short),
        entry("check_game_update", Long),
        entry("install_or_update", Long),
        entry("verify_game_files", Long),
        entry("delete_game", Long),
        entry("launch_game", Long),
        entry("is_game_running", Short),
        entry("cancel_game_download", Short),
        entry("toggle_game_download_pause", Short),
        entry("skip_component_installation", Short),
        entry("check_launcher_update", Long),
        entry("install_launcher_update", Long),
        entry("complete_initial_setup", Short),
        entry("get_system_launcher_installation", Inline),
        entry("is_uninstall_requested", Inline),
        entry("confirm_uninstall", Inline),
    };
}

} // namespace

CommandTable::CommandTable(CommandContext& context)
    : m_entries(build_table(context))
{
}

CommandEntry const* CommandTable::find(std::string_view name) const
{
    for (auto const& command : m_entries) {
        if (command.name.size() == name.size() && command.name == name)
            return &command;
    }
    return nullptr;
}

} // namespace tervak::commands
