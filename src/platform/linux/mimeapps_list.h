#pragma once

#include <string>
#include <string_view>

// Edits of the desktop's mimeapps.list that touch one line of its
// [Default Applications] group and keep every other line as it was.
namespace tervak::platform::linux_backend {

// `text` with the default of `mime_type` set to `desktop_id` alone; the group
// is added when missing.
std::string with_default_application(
    std::string_view text, std::string_view mime_type, std::string_view desktop_id);

// `text` without the default of `mime_type` when that default names
// `desktop_id` first; a default the player chose elsewhere stays.
std::string without_default_application(
    std::string_view text, std::string_view mime_type, std::string_view desktop_id);

} // namespace tervak::platform::linux_backend
