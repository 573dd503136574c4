/*
 * Recognises deep links on command lines and passes those of later starts to a listener. Each
 * command line goes through deep_link_of, which normalises its one argument and then compares the
 * scheme with the allowed ones. The link of the first start is fetched through start_links, while
 * later ones are pushed by handle_second_start.
 */
#include "app/deep_link_service.h"

#include "base/ascii_case.h"
#include "net/url.h"
#include "platform/deep_link_scheme.h"
#include "platform/executable_path.h"
#include "json/write.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tervak::app {

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_scheme_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}

} // namespace

std::optional<std::string> normalized_absolute_url(std::string_view text)
{
    while (!text.empty() && is_c0_or_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back()))
        text.remove_suffix(1);
    std::string url;
    std::ranges::copy_if(
        text, std::back_inserter(url), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    // The scheme must be non-empty, start with a letter and hold only scheme characters: "a+b:x"
    // passes, ":x" and "1a:x" do not.
    auto const colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url.front()))
        || !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_character))
        return std::nullopt;
    auto const scheme = base::to_ascii_lower(std::string_view(url).substr(0, colon));
    // Lower-casing keeps the length, so the scheme is overwritten in place: "AbC:Xy" becomes
    // "abc:Xy".
    std::ranges::copy(scheme, url.begin());
    // Only schemes with a known default port go through the full URL parser, which may still
    // reject them; others keep the text after the colon unchanged.
    if (net::default_port(scheme)) {
        auto const parsed = net::parse_url(url);
        if (!parsed)
            return std::nullopt;
        return parsed->serialize();
    }
    return url;
}

std::optional<std::string> deep_link_of(
    std::span<std::string const> arguments, std::span<std::string_view const> schemes)
{
    if (arguments.size() != 2)
        return std::nullopt;
    auto url = normalized_absolute_url(arguments[1]);
    if (!url)
        return std::nullopt;
    // The scheme is already in lower case and the match is exact, so the entries of `schemes` must
    // be in lower case too.
    auto const scheme = std::string_view(*url).substr(0, url->find(':'));
    if (std::ranges::find(schemes, scheme) == schemes.end())
        return std::nullopt;
    return url;
}

// The span does not own the schemes, so their storage must outlive the service. m_current is
// computed from the two members declared before it, so that order matters.
DeepLinkService::DeepLinkService(
    std::vector<std::string> arguments, std::span<std::string_view const> schemes)
    : m_arguments(std::move(arguments))
    , m_schemes(schemes)
    , m_current(deep_link_of(m_arguments, m_schemes))
{
}

Result<void> DeepLinkService::register_schemes(platform::Registry& registry) const
{
    auto const program = TRY(platform::current_executable_path());
    // The first failure ends the loop, and schemes registered before it stay registered.
    for (auto const scheme : m_schemes)
        TRY(platform::register_deep_link_scheme(registry, scheme, program));
    return {};
}

Result<std::vector<std::string>> DeepLinkService::start_links() const
{
    if (auto const link = deep_link_of(m_arguments, m_schemes))
        return std::vector { *link };
    return std::vector<std::string> {};
}

void DeepLinkService::listen(std::function<void(std::string_view payload)> listener)
{
    m_listener = std::move(listener);
}

void DeepLinkService::handle_second_start(std::span<std::string const> arguments)
{
    auto link = deep_link_of(arguments, m_schemes);
    if (!link)
        return;
    m_current = std::move(link);
    // The listener runs on the calling thread before this returns; a link that arrives before
    // listen is not raised to it later.
    if (m_listener)
        m_listener(json::to_compact(nlohmann::ordered_json::array({ *m_current })));
}

} // namespace tervak::app
