#pragma once

#include "base/result.h"
#include "platform/registry.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The deep-link service: the launcher's URL schemes, the link a process was
// started with, and the links of later starts, raised as "deep-link://new-url"
// to one listener.
namespace tervak::app {

inline constexpr std::string_view new_deep_link_event = "deep-link://new-url";

// An absolute URL in its normalised text: surrounding C0 controls and spaces
// dropped, tabs and line breaks removed, the scheme in lower case, and a web
// address serialised by the URL standard. None when `text` is no absolute URL.
std::optional<std::string> normalized_absolute_url(std::string_view text);

// The deep link of a command line (the program path first): its one further
// argument when it is an absolute URL of one of `schemes`, else none.
std::optional<std::string> deep_link_of(
    std::span<std::string const> arguments, std::span<std::string_view const> schemes);

class DeepLinkService {
public:
    DeepLinkService(std::vector<std::string> arguments, std::span<std::string_view const> schemes);

    // Makes the running executable the current user's handler of every
    // scheme. Fails with the registry's text or the executable's path failure.
    Result<void> register_schemes(platform::Registry& registry = platform::current_user_registry()) const;

    // The links this process was started with, in order (none or one).
    Result<std::vector<std::string>> start_links() const;

    // Hears the payload of every later "deep-link://new-url": a JSON array
    // of URL texts.
    void listen(std::function<void(std::string_view payload)> listener);

    // A later start's command line: its deep link, when it carries one,
    // becomes the current link and is raised to the listener.
    void handle_second_start(std::span<std::string const> arguments);

private:
    std::vector<std::string> m_arguments;
    std::span<std::string_view const> m_schemes;
    std::optional<std::string> m_current;
    std::function<void(std::string_view)> m_listener;
};

} // namespace tervak::app
