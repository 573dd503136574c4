/*
 * Copies a body in one forward pass, swapping the value behind each "auth" key for the mask. The
 * main loop reacts only to string literals: it copies each one whole and, when it is such a key
 * with a colon after it, asks value_end how much of the source to skip. The scanning helpers take
 * and return offsets that stay within the body size, so cut-off input ends the scan.
 */
#include "account/auth_member_mask.h"

#include "account/diagnostics.h"

#include <nlohmann/json.hpp>

namespace tervak::account {

namespace {

constexpr std::string_view json_white_space = " \t\n\r";

std::size_t skip_white_space(std::string_view body, std::size_t at)
{
    auto const next = body.find_first_not_of(json_white_space, at);
    return next == std::string_view::npos ? body.size() : next;
}

// Just past the string that opens at `at`, or the end of an unfinished one.
std::size_t string_end(std::string_view body, std::size_t at)
{
    // A backslash also skips the character after it, so an escaped quote does not close the
    // string.
    for (auto i = at + 1; i < body.size(); ++i) {
        if (body[i] == '\\')
            ++i;
        else if (body[i] == '"')
            return i + 1;
    }
    return body.size();
}

// Just past the object or array that opens at `at`, or the end of the body.
std::size_t container_end(std::string_view body, std::size_t at)
{
    // Strings are jumped over whole, so brackets inside them do not count. Both bracket kinds
    // share one counter: {"a":[1]} goes 1, 2, 1, 0. The scan starts on an opening bracket, so the
    // counter cannot drop below zero.
    std::size_t depth = 0;
    for (auto i = at; i < body.size();) {
        auto const c = body[i];
        if (c == '"') {
            i = string_end(body, i);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    return body.size();
}

std::size_t value_end(std::string_view body, std::size_t at)
{
    if (at >= body.size())
        return at;
    if (body[at] == '"')
        return string_end(body, at);
    if (body[at] == '{' || body[at] == '[')
        return container_end(body, at);
    auto const end = body.find_first_of(",}]", at);
    return end == std::string_view::npos ? body.size() : end;
}

// The key compared as JSON reads it, so "au\u0074h" counts too.
bool is_auth_key(std::string_view literal)
{
    if (literal == "\"auth\"")
        return true;
    if (literal.find('\\') == std::string_view::npos)
        return false;
    // The last argument turns exceptions off; a malformed literal gives a discarded value, for
    // which is_string() is false.
    auto const decoded = nlohmann::json::parse(literal, nullptr, false);
    return decoded.is_string() && decoded.get_ref<std::string const&>() == "auth";
}

} // namespace

std::string mask_auth_members(std::string_view body)
{
    std::string masked;
    masked.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) {
        if (body[i] != '"') {
            masked += body[i++];
            continue;
        }
        auto const literal_end = string_end(body, i);
        auto const literal = body.substr(i, literal_end - i);
        masked += literal;
        i = literal_end;
        auto const colon = skip_white_space(body, i);
        // A string used as a value, as in "x":"auth", has no colon behind it and stays unchanged.
        if (!is_auth_key(literal) || colon >= body.size() || body[colon] != ':')
            continue;
        auto const value_start = skip_white_space(body, colon + 1);
        // Keeps the colon and its white space: "auth" : 5} becomes "auth" : "***"}.
        masked += body.substr(i, value_start - i);
        masked += '"';
        masked += secret_mask;
        masked += '"';
        i = value_end(body, value_start);
    }
    return masked;
}

} // namespace tervak::account
