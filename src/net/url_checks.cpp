#include "net/url_checks.h"

#include "core/text_trim.h"
#include "net/url.h"

namespace tervak::net {

namespace {

// A scheme the parser does not build (file, mailto, ...) still names a valid
// URL by the standard, so it is refused for its scheme, not as unparsable.
bool is_refused_for_scheme(UrlError const& error) { return error.kind == UrlErrorKind::unsupported_scheme; }

bool is_plain_https(Url const& url) { return url.scheme == "https" && !url.has_credentials(); }

} // namespace

Result<std::string> validate_custom_manifest_url(std::string_view text)
{
    static constexpr std::string_view not_https = "Custom manifest должен быть HTTPS URL без учётных данных";
    auto const url = parse_url(core::trim_whitespace(text));
    if (!url) {
        if (is_refused_for_scheme(url.error()))
            return failure(std::string(not_https));
        return failure("Введите корректный полный HTTPS URL manifest");
    }
    if (!is_plain_https(*url))
        return failure(std::string(not_https));
    return url->serialize();
}

Result<void> validate_https_url(std::string_view label, std::string_view text)
{
    auto const url = parse_url(text);
    if (!url && !is_refused_for_scheme(url.error()))
        return failure("Некорректный " + std::string(label) + ": " + url.error().text());
    if (!url || !is_plain_https(*url))
        return failure(std::string(label) + " должен быть HTTPS URL без учётных данных");
    return {};
}

} // namespace tervak::net
