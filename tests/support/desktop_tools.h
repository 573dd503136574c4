#pragma once

// The desktop's own tools, run on files that a test made, with the XDG folders
// of a TemporaryLauncherHome and nothing of the real session's desktop.

#include "platform/process.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tervak::test {

// `environment` replaces variables of that generic desktop (a DISPLAY, say).
inline platform::ProcessOutput run_desktop_tool(TemporaryLauncherHome const& home,
    std::filesystem::path program, std::vector<std::string> arguments,
    std::vector<std::pair<std::string, std::string>> const& environment = {})
{
    platform::ProcessSpec spec;
    spec.program = std::move(program);
    spec.arguments = std::move(arguments);
    spec.output = platform::OutputHandling::capture;
    // The generic desktop: no session of the machine the test runs on counts.
    spec.extra_environment = { { "XDG_CURRENT_DESKTOP", "X-Generic" }, { "KDE_FULL_SESSION", "" },
        { "GNOME_DESKTOP_SESSION_ID", "" }, { "DESKTOP_SESSION", "" }, { "DISPLAY", "" },
        { "WAYLAND_DISPLAY", "" }, { "XDG_DATA_DIRS", (home.root() / "no-system-data").string() },
        { "XDG_CONFIG_DIRS", (home.root() / "no-system-config").string() } };
    for (auto const& [name, value] : environment) {
        auto const same
            = std::ranges::find(spec.extra_environment, name, &std::pair<std::string, std::string>::first);
        if (same != spec.extra_environment.end())
            same->second = value;
        else
            spec.extra_environment.emplace_back(name, value);
    }
    auto ran = platform::system_process_runner().run(spec);
    EXPECT_TRUE(ran) << spec.program << ": " << ran.error();
    return ran ? std::move(*ran) : platform::ProcessOutput {};
}

// desktop-file-validate's errors and warnings about the file, empty when it
// passes (its hints are no complaint).
inline std::string desktop_file_complaints(
    TemporaryLauncherHome const& home, std::filesystem::path const& file)
{
    auto const ran = run_desktop_tool(home, "desktop-file-validate", { file.string() });
    auto const said = ran.standard_output + ran.standard_error;
    if (ran.status.success() && said.find("error:") == said.npos && said.find("warning:") == said.npos)
        return {};
    return "exit " + std::to_string(ran.status.code.value_or(-1)) + ": " + ran.standard_output
        + ran.standard_error;
}

} // namespace tervak::test
