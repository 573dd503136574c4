#pragma once

#include <cstdint>
#include <string>

namespace tervak::game {

// A byte count as the player reads it: below 1 GiB whole mebibytes rounded up
// ("1 МБ" for 1 byte), from 1 GiB on gibibytes with one decimal after a comma,
// an exact half going to the even digit ("1,2 ГБ" for 1.25 GiB).
std::string format_byte_size(std::uint64_t bytes);

} // namespace tervak::game
