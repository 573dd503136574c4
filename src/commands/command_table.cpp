/*
 * Builds the table that maps command names to wrappers around the code that does the work. A
 * wrapper reads its arguments through CommandArguments, calls that code and turns the result into
 * JSON, so a bad argument ends the call before any work starts. The groups are built once, in the
 * constructor, and joined into one vector that lookups scan. Many wrappers keep a reference to the
 * command context, which must therefore outlive the table and any task still running a wrapper.
 */
#include "commands/command_table.h"

#include "account/analytics_goals.h"
#include "account/auth_credentials.h"
#include "account/oauth_deep_link.h"
#include "account/yandex_login_finish.h"
#include "account/yandex_login_start.h"
#include "commands/command_arguments.h"
#include "commands/file_operation_record.h"
#include "commands/game_command_services.h"
#include "commands/launcher_settings.h"
#include "commands/launcher_state.h"
#include "game/download_control.h"
#include "game/game_source_selection.h"
#include "game/running_game.h"
#include "game_commands/check_game_update.h"
#include "game_commands/delete_game.h"
#include "game_commands/install_or_update.h"
#include "game_commands/verify_game_files.h"
#include "self_management/check_launcher_update.h"
#include "self_management/initial_setup.h"
#include "self_management/install_launcher_update.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/uninstall_request.h"
#include "self_management/uninstallation.h"
#include "json/write.h"

#include <string>
#include <type_traits>

namespace tervak::commands {

namespace {

// A wrapper whose body answers a record: decode with `decode`, call, encode.
template<class Body>
CommandEntry command(std::string_view name, CommandKind kind, Body body)
{
    // The name is held as a view, in the entry and in the closure, so it must outlive both; the
    // names passed here are string literals. CommandArguments only refers to the JSON, so a body
    // must not keep it after returning.
    return { name, kind, [name, body](nlohmann::ordered_json const& arguments) -> CommandAnswer {
                return body(CommandArguments(name, arguments));
            } };
}

// Encodes a body's result: a value as its JSON form, nothing as null, a
// failure as its text.
template<class T>
CommandAnswer answer(Result<T> const& result)
{
    if (!result)
        return failure(result.error());
    // A void result has no value to hand to write_value, so the choice has to be made at compile
    // time.
    if constexpr (std::is_void_v<T>)
        return nlohmann::ordered_json(nullptr);
    else
        return json::write_value(*result);
}

// Takes bodies that return a plain value. A Result still picks the overload above, as the more
// specialised template, so a failure is not encoded as a value.
template<class T>
CommandAnswer answer(T const& value)
{
    return answer(Result<T>(value));
}

// Commands that change the state answer the whole state afterwards.
CommandAnswer state_after(Result<void> const& change)
{
    if (!change)
        return failure(change.error());
    return answer(get_launcher_state());
}

std::vector<CommandEntry> settings_commands()
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    // A wrapper that uses TRY names its return type, so that both a failure leaving through the
    // macro and the encoded answer convert to it.
    return {
        command("get_launcher_settings", Short, [](Args) { return answer(get_launcher_settings()); }),
        command("set_install_dir", Short,
            [](Args args) -> CommandAnswer { return answer(set_install_dir(TRY(args.text("installDir")))); }),
        command("set_launch_at_startup", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_launch_at_startup(TRY(args.boolean("enabled"))));
            }),
        command("set_reopen_after_game_exit", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_reopen_after_game_exit(TRY(args.boolean("enabled"))));
            }),
        command("set_close_action", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_close_action(TRY(args.required<core::CloseAction>("closeAction"))));
            }),
        command("set_download_speed_limit", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_download_speed_limit(TRY(args.optional_count("downloadSpeedLimitKbps"))));
            }),
        command("folder_picker_default_path", Short,
            [](Args args) -> CommandAnswer {
                return answer(folder_picker_default_path(TRY(args.text("path"))));
            }),
        command("set_debqa_ignore_manifest_executable", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_debqa_ignore_manifest_executable(TRY(args.boolean("enabled"))));
            }),
        command("set_debqa_check_updates", Short,
            [](Args args) -> CommandAnswer {
                return answer(set_debqa_check_updates(TRY(args.boolean("enabled"))));
            }),
        command("set_debqa_oauth_environment", Short,
            [](Args args) -> CommandAnswer {
                return answer(
                    set_debqa_oauth_environment(TRY(args.required<core::OAuthEnvironment>("environment"))));
            }),
    };
}

std::vector<CommandEntry> account_commands(CommandContext& context)
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    auto& account = context.account;
    return {
        command("start_yandex_login", Short,
            [&account](Args) { return answer(account::start_yandex_login(account)); }),
        command("finish_yandex_login", Long,
            [&account](Args args) -> CommandAnswer {
                return answer(account::finish_yandex_login(account, TRY(args.text("state"))));
            }),
        command("consume_pending_oauth_deep_link", Short,
            [](Args) { return answer(account::consume_pending_oauth_deep_link()); }),
        command("consume_pending_analytics_goals", Short,
            [&account](Args) { return answer(account::consume_pending_analytics_goals(account)); }),
        command("logout", Short, [](Args) { return answer(account::logout()); }),
        command("set_mock_token", Short,
            [](Args args) -> CommandAnswer {
                return answer(account::set_mock_token(TRY(args.text("token"))));
            }),
        command("set_mock_auth", Short,
            [](Args args) -> CommandAnswer {
                // The arguments are read in order and the first failure is the one answered: with
                // userName missing and a token of the wrong kind, the page hears of userName.
                auto const user_name = TRY(args.text("userName"));
                auto const token = TRY(args.optional_text("token"));
                return answer(account::set_mock_auth(user_name, token));
            }),
    };
}

// The wrapper of a command on the game files: a run of `record`, which a
// page loaded again while it runs follows by calling the command once more.
template<class Body>
auto file_operation(
    std::string_view name, CommandContext& context, std::shared_ptr<FileOperationRecord> record, Body body)
{
    // The record is held by shared pointer, so the file commands and the state command work on the
    // same runs. The inner lambda may capture by reference because run_or_follow calls it, if at
    // all, before returning.
    return [name, &context, record, body](CommandArguments const&) {
        return record->run_or_follow(
            name, context.application, [&](std::shared_ptr<core::EventEmitter> window) {
                // The context starts with the application as its window. The record's window
                // replaces it, so that a run's progress passes through the record and can be told
                // to a page that loads meanwhile. When another run is under way, the record hands
                // over the plain application window instead.
                auto game = game_command_context(context);
                game.window = std::move(window);
                return answer(body(game));
            });
    };
}

std::vector<CommandEntry> game_commands(
    CommandContext& context, std::shared_ptr<FileOperationRecord> const& record)
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    auto const game = [&context] { return game_command_context(context); };
    return {
        command("select_game_source", Short,
            [](Args args) -> CommandAnswer {
                // The reader is named here in place of the default parse_value, so its own reason
                // ends up in the argument error. A successful choice answers the whole launcher
                // state.
                return state_after(game::select_game_source(
                    TRY(args.required("selection", game::read_game_source_selection))));
            }),
        command("check_game_update", Long,
            [game](Args) { return answer(game_commands::check_game_update(game())); }),
        command("install_or_update", Long,
            file_operation("install_or_update", context, record, game_commands::install_or_update)),
        command("verify_game_files", Long,
            file_operation("verify_game_files", context, record, game_commands::verify_game_files)),
        command(
            "delete_game", Long, file_operation("delete_game", context, record, game_commands::delete_game)),
        command("launch_game", Long,
            [&context](Args args) -> CommandAnswer {
                // A missing or null variant reaches launch_game as none; a value that cannot be
                // read as text stops the launch here.
                auto const variant = TRY(args.optional_text("variant"));
                return answer(game::launch_game(variant, launch_services(context)));
            }),
        command("is_game_running", Short,
            [](Args) { return answer(game::is_game_running(game_dir_resolver())); }),
        command("cancel_game_download", Short,
            [](Args) {
                game::cancel_game_download();
                return answer(Result<void>());
            }),
        command("toggle_game_download_pause", Short,
            [](Args) { return answer(game::toggle_game_download_pause()); }),
        command("skip_component_installation", Short,
            [](Args) {
                game::skip_component_installation();
                return answer(Result<void>());
            }),
    };
}

self_management::LauncherUpdateServices launcher_update_services(CommandContext const& context)
{
    self_management::LauncherUpdateServices services;
    services.download.client = context.game_client;
    services.request_exit = context.request_exit;
    services.successor = context.successor;
    return services;
}

self_management::SuccessorStart successor_start(CommandContext const& context) { return context.successor; }

CommandAnswer complete_initial_setup(CommandContext const& context, CommandArguments const& args)
{
    self_management::InitialSetupRequest const request {
        .install_dir = TRY(args.text("installDir")),
        .create_shortcut = TRY(args.boolean("createShortcut")),
    };
    // The setup decides when the answer is built, by calling build_answer, and this variable
    // carries the state out of that callback. A state that cannot be read reaches the setup as the
    // callback's failure.
    std::optional<LauncherState> state;
    TRY(self_management::complete_initial_setup(request,
        {
            .build_answer = [&state]() -> Result<void> {
                state = TRY(get_launcher_state());
                return {};
            },
            .successor = successor_start(context),
            .request_exit = context.request_exit,
        }));
    // Relies on a successful setup having called build_answer; otherwise the optional would still
    // be empty.
    return answer(*state);
}

std::vector<CommandEntry> self_management_commands(CommandContext& context)
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    return {
        command("check_launcher_update", Long,
            [&context](Args) { return answer(self_management::check_launcher_update(context.game_client)); }),
        command("install_launcher_update", Long,
            [&context](Args) {
                return answer(self_management::install_launcher_update(launcher_update_services(context)));
            }),
        command("complete_initial_setup", Short,
            [&context](Args args) { return complete_initial_setup(context, args); }),
        command("get_system_launcher_installation", Short,
            [](Args) {
                return answer(Result<std::optional<self_management::SystemLauncherInstallation>>(
                    self_management::get_system_launcher_installation()));
            }),
        command("is_uninstall_requested", Short,
            [](Args) { return answer(self_management::is_uninstall_requested()); }),
        command("confirm_uninstall", Short,
            [&context](
                Args) { return answer(self_management::confirm_uninstall({ .account = context.account })); }),
    };
}

std::vector<CommandEntry> build_table(CommandContext& context)
{
    using enum CommandKind;
    using Args = CommandArguments const&;
    // One record for the whole table: tell_page must see the runs that the file commands start.
    // With a record of its own, the state command would report no operation, and a reloaded page's
    // next call would not follow the run.
    auto const file_operations = std::make_shared<FileOperationRecord>();
    std::vector<CommandEntry> table {
        // The page's own call: a page that starts while a file operation
        // runs is told of it (the commands that answer the state do not).
        command("get_launcher_state", Short,
            [file_operations](Args) -> CommandAnswer {
                auto state = TRY(get_launcher_state());
                // This does more than report: it marks the run as told, and the next file command
                // uses up the mark. It comes after the state is read, so a failed read marks
                // nothing. If install_or_update is running and a reloaded page asks for the state,
                // its next install_or_update call waits for that run and gets its answer.
                state.operation = file_operations->tell_page();
                return answer(state);
            }),
        command("exit_launcher", Short,
            [&context](Args) {
                // Calling an empty std::function would throw, so without a request_exit the page
                // just gets the null answer.
                if (context.request_exit)
                    context.request_exit(0);
                return answer(Result<void>());
            }),
    };
    // The elements of an initializer list are const, so the entries are copied out of the groups;
    // copied wrappers still share the one record through its shared pointer.
    for (auto&& group : { settings_commands(), account_commands(context),
             game_commands(context, file_operations), self_management_commands(context) })
        table.insert(table.end(), group.begin(), group.end());
    return table;
}

} // namespace

CommandTable::CommandTable(CommandContext& context)
    : m_entries(build_table(context))
{
}

CommandEntry const* CommandTable::find(std::string_view name) const
{
    // A scan in table order, so the first of two equal names would win. The pointer leads into the
    // table's own vector and is good only as long as that is; a long command uses it until its
    // task ends.
    for (auto const& command : m_entries) {
        if (command.name.size() == name.size() && command.name == name)
            return &command;
    }
    return nullptr;
}

} // namespace tervak::commands
