// Runs one launcher command without a window, for end-to-end tests,
// benchmarks and people at a terminal:
//
//   command_host (--exe-dir DIR | --exe FILE) [--ca-file FILE] [--uninstall]
//                [--no-events] COMMAND [ARGUMENTS-JSON]
//
// DIR stands for the folder of the launcher's executable "Tervak.exe", or
// FILE for the executable itself; the data folder "launcher" beside it holds
// the state. "--uninstall" is the argument the installed-programs entry starts
// the launcher with. Every event is printed as one JSON line (with
// "--no-events" none is, which is how a benchmark tells what the events cost)
// {"event":…,"payload":…}, then the answer as {"answer":…} (exit 0) or
// {"failure":"…"} (exit 1). A usage error or an unknown command exits 2.
// As the launcher does at start, the host first settles an update that was
// cut off, and prints {"restoredPreviousLauncher":true} instead of running
// the command (exit 0) when that started the previous launcher again; then
// it hands over to an older registered installation, and prints
// {"handedOver":true} instead of running the command (exit 0).

#include "headless_application.h"
#include "line_output.h"

#include "platform/executable_path.h"
#include "platform/windows_program.h"
#include "self_management/hand_over.h"
#include "self_management/interrupted_update.h"
#include "self_management/launcher_executable_lock.h"
#include "self_management/post_update_confirmation.h"
#include "json/read.h"
#include "json/text_write.h"
#include "json/write.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

struct HostArguments {
    std::filesystem::path executable;
    std::optional<std::filesystem::path> ca_file;
    bool print_events = true;
    std::string command;
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
};

class FixedExecutableLocator final : public tervak::platform::ExecutableLocator {
public:
    explicit FixedExecutableLocator(std::filesystem::path executable)
        : m_path(std::move(executable))
    {
    }
    tervak::Result<std::filesystem::path> executable_path() const override { return m_path; }

private:
    std::filesystem::path m_path;
};

tervak::Result<HostArguments> read_arguments(std::span<char*> argv)
{
    HostArguments host;
    std::size_t index = 1;
    while (index + 1 < argv.size() && std::string_view(argv[index]).starts_with("--")) {
        std::string_view const option = argv[index];
        // Read where the launcher reads it, in the process's own arguments.
        if (option == "--uninstall") {
            ++index;
            continue;
        }
        if (option == "--no-events") {
            host.print_events = false;
            ++index;
            continue;
        }
        if (option == "--exe-dir")
            host.executable = std::filesystem::absolute(argv[index + 1]) / "Tervak.exe";
        else if (option == "--exe")
            host.executable = std::filesystem::absolute(argv[index + 1]);
        else if (option == "--ca-file")
            host.ca_file = std::filesystem::absolute(argv[index + 1]);
        else
            return tervak::failure("unknown option " + std::string(option));
        index += 2;
    }
    if (host.executable.empty() || index >= argv.size())
        return tervak::failure(
            "usage: command_host (--exe-dir DIR | --exe FILE) [--ca-file FILE] [--uninstall] "
            "[--no-events] COMMAND [ARGUMENTS-JSON]");
    host.command = argv[index++];
    if (index < argv.size()) {
        // Read by the project's reader, in time linear in the keys.
        auto arguments
            = tervak::json::parse_document<nlohmann::ordered_json>(argv[index], tervak::json::Input::Text);
        if (!arguments)
            return tervak::failure("the arguments are not JSON");
        host.arguments = *std::move(arguments);
    }
    return host;
}

// A line that ends the run: written at once.
void print_line(tervak::tools::LineOutput& output, nlohmann::ordered_json const& line)
{
    output.write_line(tervak::json::to_compact(line));
    output.flush();
}

// A payload is one whole compact JSON value, so it goes into the line as it
// is: a long install prints hundreds of thousands of them.
void print_event(
    tervak::tools::LineOutput& output, std::string_view event, tervak::json::JsonText const& payload)
{
    std::string line;
    line.reserve(event.size() + payload.text().size() + 24);
    line += "{\"event\":";
    line += tervak::json::to_compact(std::string(event));
    line += ",\"payload\":";
    line += payload.text();
    line += '}';
    output.write_line(std::move(line));
}

} // namespace

int main(int argc, char** argv)
{
    // As every launcher process: the updater may replace this executable only
    // once the process has ended.
    auto const executable_lock = tervak::self_management::hold_launcher_executable();
    tervak::tools::LineOutput output(stdout);
    // Started by the updater after a self-update: confirm, as the launcher's
    // start-up does, and end.
    if (std::span(argv, static_cast<std::size_t>(argc)).size() > 1
        && std::string_view(argv[1]) == "--post-update") {
        tervak::self_management::confirm_post_update_start();
        return 0;
    }
    auto const host = read_arguments(std::span(argv, static_cast<std::size_t>(argc)));
    if (!host) {
        std::cerr << host.error() << '\n';
        return 2;
    }
    FixedExecutableLocator const locator(host->executable);
    tervak::platform::install_executable_locator(&locator);
    // Looked up once, at start: no later PATH decides what runs a Windows program.
    (void)tervak::platform::windows_program_runner();
    // As the launcher's start-up does: an update cut off before it ended is
    // settled first.
    if (tervak::self_management::settle_interrupted_update()) {
        print_line(output, nlohmann::ordered_json { { "restoredPreviousLauncher", true } });
        tervak::platform::install_executable_locator(nullptr);
        return 0;
    }
    auto const handed_over = tervak::self_management::hand_over_to_registered_installation();
    if (!handed_over || *handed_over) {
        print_line(output,
            handed_over ? nlohmann::ordered_json { { "handedOver", true } }
                        : nlohmann::ordered_json { { "failure", handed_over.error() } });
        tervak::platform::install_executable_locator(nullptr);
        return handed_over ? 0 : 1;
    }

    tervak::tools::HeadlessOptions options { .sink
        = [&output, print = host->print_events](
              std::string_view event, tervak::json::JsonText const& payload) {
              if (print)
                  print_event(output, event, payload);
          } };
    options.game_client.ca_file = host->ca_file;
    int exit_code = 0;
    {
        tervak::tools::HeadlessApplication application(std::move(options));
        auto const answer = application.run(host->command, host->arguments);
        if (!answer) {
            std::cerr << "unknown command " << host->command << '\n';
            exit_code = 2;
        } else if (*answer) {
            print_line(output, { { "answer", **answer } });
        } else {
            print_line(output, { { "failure", answer->error() } });
            exit_code = 1;
        }
    }
    tervak::platform::install_executable_locator(nullptr);
    return exit_code;
}
