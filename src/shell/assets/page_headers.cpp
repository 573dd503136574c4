/*
 * Turns the embedded JSON header list into a PageHeaders value, which then answers the content
 * type and the response headers of a file by its key. parse checks the shape of the whole list
 * once and stores it in plain vectors, so the later lookups only search them and report no errors.
 * A file's headers start with the common ones and go on with its own, in which the two origin
 * places are filled in. query_of_address cuts out the query that headers_for expects, and
 * is_tag_host decides whether the host named there may enter a header value.
 */
#include "shell/assets/page_headers.h"

#include "base/ascii_case.h"
#include "core/embedded_file.h"
#include "net/percent_encoding.h"

#include "embedded/page_headers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

TERVAK_EMBED_FILE(tervak_embedded_page_headers, TERVAK_EMBEDDED_PAGE_HEADERS_PATH);

namespace tervak::shell {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view own_origin_place = "{ownOrigin}";
constexpr std::string_view tag_origin_place = "{tagOrigin}";

// The text after the last dot of the key's last segment, as a view into `key`; empty when that
// segment has no dot.
std::string_view extension_of(std::string_view key)
{
    auto const slash = key.rfind('/');
    auto const dot = key.rfind('.');
    // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension, while
    // "/a/b.min.js" gives "js".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return key.substr(dot + 1);
}

Result<std::string> text_of(ordered_json const& value, std::string_view what)
{
    if (!value.is_string())
        return failure("the page header list's " + std::string(what) + " is not a text");
    return value.get<std::string>();
}

// The pointer leads into `object`, so the parsed document must stay alive for as long as the
// result is used.
Result<ordered_json const*> object_member(ordered_json const& object, char const* name)
{
    auto const found = object.find(name);
    if (found == object.end() || !found->is_object())
        return failure(std::string("the page header list has no object \"") + name + "\"");
    return &*found;
}

Result<std::vector<HeaderField>> fields_of(ordered_json const& object, std::string_view what)
{
    if (!object.is_object())
        return failure("the page header list's " + std::string(what) + " is not an object");
    std::vector<HeaderField> fields;
    // One value that is not a text fails the whole list. The ordered JSON type keeps the headers
    // in the order in which the list writes them.
    for (auto const& [name, value] : object.items())
        fields.push_back({ name, TRY(text_of(value, what)) });
    return fields;
}

void replace_all(std::string& text, std::string_view place, std::string_view value)
{
    // The search goes on behind the inserted value, so a value that itself contains the place is
    // not expanded again and the loop ends.
    for (auto at = text.find(place); at != std::string::npos; at = text.find(place, at + value.size()))
        text.replace(at, place.size(), value);
}

// The decoded value of the first parameter `name` of an address query, or
// none when the query has no such parameter.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        auto const end = query.find('&');
        auto const pair = query.substr(0, end);
        auto const equals = pair.find('=');
        // The name is decoded before it is compared, so "ho%73t=a" counts as `host`. A pair
        // without "=" is all name and has an empty value, which differs from a missing parameter.
        if (net::percent_decode(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string()
                                                    : net::percent_decode(pair.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

} // namespace

Result<PageHeaders> PageHeaders::parse(std::string_view json_text)
{
    // No callback and no exceptions: text that is not JSON comes back as a discarded value, tested
    // below.
    auto const list = ordered_json::parse(json_text, nullptr, false);
    if (list.is_discarded() || !list.is_object())
        return failure("the page header list is not a JSON object");
    PageHeaders headers;
    // Extensions are stored in lower case because content_type_of lowers the one it looks up; an
    // entry kept as "JS" would never be found.
    for (auto const& [extension, type] : TRY(object_member(list, "contentTypes"))->items())
        headers.m_content_types.emplace_back(
            base::to_ascii_lower(extension), TRY(text_of(type, "content type")));
    auto const other = list.find("otherContentType");
    if (other == list.end())
        return failure("the page header list has no \"otherContentType\"");
    headers.m_other_content_type = TRY(text_of(*other, "otherContentType"));
    headers.m_every_file = TRY(fields_of(*TRY(object_member(list, "everyFile")), "everyFile"));
    // File keys are kept as written, and headers_for compares them exactly, case and leading slash
    // included.
    for (auto const& [key, fields] : TRY(object_member(list, "files"))->items())
        headers.m_files.emplace_back(key, TRY(fields_of(fields, key)));
    return headers;
}

std::string const& PageHeaders::content_type_of(std::string_view key) const
{
    // "/LOGO.PNG" is looked up as "png". The result refers to a string inside this object, so it
    // must not outlive it.
    auto const extension = base::to_ascii_lower(extension_of(key));
    auto const found
        = std::ranges::find(m_content_types, extension, &std::pair<std::string, std::string>::first);
    return found == m_content_types.end() ? m_other_content_type : found->second;
}

std::vector<HeaderField> PageHeaders::headers_for(
    std::string_view key, std::string_view query, std::string_view own_origin) const
{
    std::vector<HeaderField> fields = m_every_file;
    auto const own
        = std::ranges::find(m_files, key, &std::pair<std::string, std::vector<HeaderField>>::first);
    // Places are filled in only in a file's own headers; those of every file go out as the list
    // has them.
    if (own == m_files.end())
        return fields;
    auto const host = query_parameter(query, "host");
    std::string const tag_origin = host && is_tag_host(*host) ? "https://" + *host : "";
    // Taken by copy: the stored value must keep its places for the next answer.
    for (auto field : own->second) {
        replace_all(field.value, own_origin_place, own_origin);
        replace_all(field.value, tag_origin_place, tag_origin);
        fields.push_back(std::move(field));
    }
    return fields;
}

Result<PageHeaders> built_in_page_headers()
{
    auto const bytes = TERVAK_EMBEDDED_BYTES(tervak_embedded_page_headers);
    return PageHeaders::parse(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::string_view query_of_address(std::string_view address)
{
    // The fragment goes first, since a "?" behind "#" belongs to it: "/a#b?c" has no query.
    address = address.substr(0, address.find('#'));
    auto const question = address.find('?');
    return question == std::string_view::npos ? std::string_view() : address.substr(question + 1);
}

bool is_tag_host(std::string_view host)
{
    auto const colon = host.find(':');
    auto const name = host.substr(0, colon);
    auto const is_name_letter = [](char letter) {
        return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')
            || (letter >= '0' && letter <= '9') || letter == '.' || letter == '-';
    };
    // A space, a semicolon, a quote or a "*" fails here, as does an empty name such as in ":80".
    if (name.empty() || !std::ranges::all_of(name, is_name_letter))
        return false;
    if (colon == std::string_view::npos)
        return true;
    auto const port = host.substr(colon + 1);
    // One to five digits: "host:" fails, and so does a second colon, because it is not a digit.
    return !port.empty() && port.size() <= 5
        && std::ranges::all_of(port, [](char digit) { return digit >= '0' && digit <= '9'; });
}

} // namespace tervak::shell
