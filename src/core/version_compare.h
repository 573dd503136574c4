#pragma once

#include <string_view>

namespace tervak::core {

// True exactly when `candidate` is a higher version than `current`.
// Components are the runs of ASCII digits; a missing one counts as 0 and a
// run beyond 64 bits counts as 0. Never fails.
bool compare_versions(std::string_view current, std::string_view candidate);

} // namespace tervak::core
