// A launcher's start in miniature: sets TERVAK_TEST_WEB_VIEW_SWITCH for the
// web view's processes as the launcher's main sets its painting switch, then
// prints what it has itself and what a child started through the platform
// layer gets (spawned, and forked as a child with limits is), one per line,
// "unset" for none.

#include "platform/process.h"
#include "platform/web_view_environment.h"

#include <cstdlib>
#include <iostream>

using namespace tervak;

int main()
{
    platform::set_for_web_view_processes("TERVAK_TEST_WEB_VIEW_SWITCH", "1");
    char const* own = std::getenv("TERVAK_TEST_WEB_VIEW_SWITCH");
    std::cout << (own != nullptr ? own : "unset") << '\n';
    platform::ProcessSpec child { .program = "/bin/sh",
        .arguments = { "-c", "echo \"${TERVAK_TEST_WEB_VIEW_SWITCH-unset}\"" },
        .output = platform::OutputHandling::capture };
    for (auto const limit : { std::optional<std::uint64_t> {}, std::optional<std::uint64_t> { 1u << 30 } }) {
        child.file_size_limit = limit;
        auto const output = platform::system_process_runner().run(child);
        if (!output) {
            std::cerr << output.error() << '\n';
            return 1;
        }
        std::cout << output->standard_output;
    }
    return 0;
}
