// TervakUpdater: puts a new launcher executable in the place of the old one.
//
//   TervakUpdater.exe --source NEW --target OLD --backup OLD.previous
//                     --workdir DIR --confirmation MARKER
//
// Exit code 0 once the new launcher has confirmed its first start; 1 with one
// "Error: <quoted text>" line on standard error otherwise.

#include "platform/inherited_handles.h"
#include "self_management/updater/quoted_literal.h"
#include "self_management/updater/run_update.h"

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

// A test build shortens the waits; the launcher's updater keeps a minute each.
#ifndef TERVAK_UPDATER_RELEASE_LIMIT_MS
#define TERVAK_UPDATER_RELEASE_LIMIT_MS 60000
#endif
#ifndef TERVAK_UPDATER_CONFIRMATION_LIMIT_MS
#define TERVAK_UPDATER_CONFIRMATION_LIMIT_MS 60000
#endif

int main(int argc, char** argv)
{
    // The launcher's single-instance channel, held until this program ends,
    // when the launcher it started has it.
    auto const handed_on = tervak::platform::StartHandles::take();
    std::vector<std::string> const arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    tervak::self_management::UpdaterTimings timings;
    timings.release_limit = std::chrono::milliseconds(TERVAK_UPDATER_RELEASE_LIMIT_MS);
    timings.confirmation_limit = std::chrono::milliseconds(TERVAK_UPDATER_CONFIRMATION_LIMIT_MS);
    auto const updated = tervak::self_management::run_update(
        arguments, { .timings = timings, .handed_on = handed_on.handles() });
    if (updated)
        return 0;
    std::cerr << "Error: " << tervak::self_management::quoted_literal(updated.error()) << '\n' << std::flush;
    return 1;
}
