#pragma once

// Addresses, versions, drive letters and registry names are read by ASCII
// classes only; a byte of UTF-8 text is never a letter or a digit here.
namespace tervak::base {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace tervak::base
