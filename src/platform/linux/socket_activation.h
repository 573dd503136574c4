#pragma once

#include <array>
#include <string_view>

// How descriptors passed to a program at its start are named to it, as
// systemd's socket activation names them (sd_listen_fds): the descriptors
// from 3 on, their count, their names joined by ":", and the id of the
// process they are meant for, so that a child of that process which
// inherited the names takes nothing.
namespace tervak::platform::linux_backend {

inline constexpr int first_passed_descriptor = 3;
inline constexpr std::string_view passed_process_variable = "LISTEN_PID";
inline constexpr std::string_view passed_count_variable = "LISTEN_FDS";
inline constexpr std::string_view passed_names_variable = "LISTEN_FDNAMES";
inline constexpr std::array<std::string_view, 3> passed_variables { passed_process_variable,
    passed_count_variable, passed_names_variable };
// More than a program is ever handed; a count beyond it is no launcher's.
inline constexpr int passed_descriptor_limit = 16;

} // namespace tervak::platform::linux_backend
