#include "core/commands/command_table.h"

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

std::vector<CommandEntry> build_table(CommandContext&)
{
    using enum CommandKind;
    return {
        entry("get_launcher_state", Inline),
        entry("get_launcher_settings", Short),
        entry("set_install_dir", Short),
        entry("set_launch_at_startup", Short),
        entry("set_reopen_after_game_exit", Short),
        entry("set_close_action", Short),
        entry("set_download_speed_limit", Short),
        entry("folder_picker_default_path", Short),
        entry("set_debqa_ignore_manifest_executable", Short),
        entry("set_debqa_check_updates", Short),
        entry("set_debqa_oauth_environment", Short),
        entry("exit_launcher", Short),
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
