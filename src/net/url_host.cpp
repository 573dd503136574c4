/*
 * Turns the host text of a special URL into one canonical spelling or an error kind.
 * parse_special_host() chooses the route: text in brackets goes through the IPv6 parser and
 * serializer; everything else is percent-decoded, converted to ASCII, checked for forbidden
 * characters and, if its last label looks numeric, read as IPv4. The order matters, because an
 * escape may stand for a dot, a slash or a digit, and the later tests must see the final text.
 */
#include "net/url_host.h"

#include "base/ascii_case.h"
#include "base/ascii_characters.h"
#include "net/percent_encoding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <idn2.h>

namespace tervak::net {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

using base::is_ascii_digit;

// Empty parts are kept and the result has at least one entry, so callers may use back() unchecked:
// "" gives one empty part, and "a." gives "a" and an empty one.
std::vector<std::string_view> split_on_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto const dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix). Values beyond 32 bits are capped: they fail the range test
// of the caller anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // The cap lies above the largest limit of the caller, 2^32, and leaves room in 64 bits for one
    // more multiplication by 16, so a long number neither wraps nor slips back into range.
    constexpr std::uint64_t cap = std::uint64_t { 1 } << 40;
    std::uint64_t value = 0;
    for (char const c : input) {
        auto const digit = hex_digit_value(c);
        if (!digit || *digit >= radix)
            return std::nullopt;
        value = value * radix + *digit;
        if (value > cap)
            value = cap;
    }
    return value;
}

// One trailing dot is ignored. A last label of digits counts even when it is no valid number:
// "foo.09" is not octal, but it still goes to parse_ipv4() and fails there instead of passing as a
// domain.
bool ends_in_a_number(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto const last = parts.back();
    bool all_digits = !last.empty();
    for (char const c : last)
        all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

std::expected<std::string, UrlErrorKind> parse_ipv4(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::unexpected(UrlErrorKind::invalid_ipv4_address);
    std::vector<std::uint64_t> numbers;
    for (auto const part : parts) {
        auto const number = parse_ipv4_number(part);
        if (!number)
            return std::unexpected(UrlErrorKind::invalid_ipv4_address);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::unexpected(UrlErrorKind::invalid_ipv4_address);
    }
    auto const last_limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit)
        return std::unexpected(UrlErrorKind::invalid_ipv4_address);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xff);
        if (shift > 0)
            text.push_back('.');
    }
    return text;
}

// The dotted-quad tail of an IPv6 address ("::ffff:1.2.3.4"), written into
// two pieces starting at `piece_index`.
bool parse_ipv6_ipv4_tail(
    std::string_view input, std::size_t& pointer, Ipv6Address& address, std::size_t& piece_index)
{
    // The tail needs two free pieces, so piece 6 is the latest one it can start at.
    if (piece_index > 6)
        return false;
    int numbers_seen = 0;
    while (pointer < input.size()) {
        if (numbers_seen > 0) {
            if (input[pointer] != '.' || numbers_seen >= 4)
                return false;
            ++pointer;
        }
        if (pointer >= input.size() || !is_ascii_digit(input[pointer]))
            return false;
        std::optional<unsigned> piece;
        while (pointer < input.size() && is_ascii_digit(input[pointer])) {
            auto const number = static_cast<unsigned>(input[pointer] - '0');
            if (!piece)
                piece = number;
            else if (*piece == 0)
                return false;
            else
                piece = *piece * 10 + number;
            if (*piece > 255)
                return false;
            ++pointer;
        }
        // Two numbers share a piece, the first ending up in the high byte: "1.2" gives 0x0001 and
        // then 0x0102.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
            ++piece_index;
    }
    return numbers_seen == 4;
}

// `piece_index` is the next piece to fill, and `compress` the index just after the zero piece that
// "::" itself takes up. Pieces are first stored from the left as if the gap were one piece wide,
// then those after it are moved to the end.
std::optional<Ipv6Address> parse_ipv6(std::string_view input)
{
    Ipv6Address address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto const at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':')
            return std::nullopt;
        pointer = 2;
        compress = ++piece_index;
    }
    while (pointer < input.size()) {
        if (piece_index == 8)
            return std::nullopt;
        if (input[pointer] == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && pointer < input.size() && hex_digit_value(input[pointer])) {
            value = value * 16 + *hex_digit_value(input[pointer]);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hexadecimal are given back, since the tail parser reads them
            // again as decimal.
            pointer -= length;
            if (!parse_ipv6_ipv4_tail(input, pointer, address, piece_index))
                return std::nullopt;
            break;
        }
        // A single colon must be followed by something: "1:" fails, while "1::" goes on and meets
        // its second colon at the top of the loop.
        if (at(pointer) == ':') {
            ++pointer;
            if (pointer >= input.size())
                return std::nullopt;
        } else if (pointer < input.size()) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces after the gap move to the end, last one first. For "1::2" the array starts 1,
        // 0, 2 with `compress` at 2, so one swap exchanges pieces 7 and 2 and leaves 1, six zeros
        // and 2.
        auto swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(Ipv6Address const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison
    // below keeps the first of equally long runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t length = 0;
        while (i + length < 8 && address[i + length] == 0)
            ++length;
        if (length > best_length) {
            best_length = length;
            compress = i;
        }
        i += length == 0 ? 1 : length;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        // The piece before the run has already written its colon, so one more is enough unless the
        // run starts the address. Pieces 1, 0, 0, 2, 0, 0, 0, 3 come out as "[1:0:0:2::3]".
        if (compress == i) {
            text += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4)
            piece.insert(piece.begin(), digits[value & 0xf]);
        text += piece;
        if (i != 7)
            text.push_back(':');
    }
    return text + "]";
}

bool is_forbidden_domain_code_point(unsigned char c)
{
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
        return true;
    default:
        return c < 0x20 || c == 0x7f;
    }
}

bool needs_idna(std::string_view domain)
{
    for (char const c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    for (auto const label : split_on_dots(domain)) {
        if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N')
            && label[2] == '-' && label[3] == '-')
            return true;
    }
    return false;
}

// UTS #46 ToASCII as the URL Standard runs it; for plain ASCII names without
// punycode labels that is just lower-casing.
std::expected<std::string, UrlErrorKind> domain_to_ascii(std::string const& domain)
{
    if (!needs_idna(domain)) {
        return base::to_ascii_lower(domain);
    }
    char* converted = nullptr;
    int const status = idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    // The library allocates `converted`, so it gets an owner before the status is looked at; both
    // returns below then free it, and the result is a copy.
    std::unique_ptr<char, decltype(&idn2_free)> const owner(converted, &idn2_free);
    if (status != IDN2_OK || converted == nullptr)
        return std::unexpected(UrlErrorKind::invalid_international_domain);
    return std::string(converted);
}

} // namespace

std::expected<std::string, UrlErrorKind> parse_special_host(std::string_view input)
{
    // A leading bracket settles the choice: without a closing one at the very end, as in "[::1" or
    // "[::1]x", the host fails and is not tried as a domain.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::unexpected(UrlErrorKind::invalid_ipv6_address);
        auto const address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(UrlErrorKind::invalid_ipv6_address);
        return serialize_ipv6(*address);
    }
    if (input.empty())
        return std::unexpected(UrlErrorKind::empty_host);
    auto const ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return ascii;
    if (ascii->empty())
        return std::unexpected(UrlErrorKind::empty_host);
    for (char const c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected(UrlErrorKind::invalid_domain_character);
    }
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

} // namespace tervak::net
