#pragma once

#include <string>
#include <string_view>
#include <vector>

// Variables for the web view's own processes. The web engine starts them
// with the launcher's own environment and names no other, so a switch meant
// for them is set there; every other child the launcher starts (the game,
// Wine, the installers, the browser) gets the environment the launcher was
// started with, without it.
namespace tervak::platform {

// Sets `name` to `value` in the launcher's environment for the web view's
// processes alone. Where the launcher's start set it already, it stays as
// it came, for every child. Call first in main, while the process has one
// thread: the environment is no thread's to change later.
void set_for_web_view_processes(std::string_view name, std::string_view value);

// The names set so, which the launcher's start did not have: no child but the
// web view's processes gets them.
std::vector<std::string> const& web_view_only_variables();

} // namespace tervak::platform
