#include "core/random_id.h"

#include "core/sha256_hex.h"
#include "platform/random_bytes.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <unistd.h>

namespace tervak::core {

std::string generate_random_id()
{
    std::array<std::byte, 32> bytes {};
    if (auto filled = platform::fill_random_bytes(bytes); filled)
        return sha256_hex(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    else
        // The id guards the sign-in against forged deep links; a predictable one is
        // worth a line on standard error even though the caller cannot do better.
        std::cerr << "Random generator failed, using a time-based id: " << filled.error() << '\n';

    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const nanoseconds = std::max<std::chrono::nanoseconds::rep>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    return sha256_hex(std::to_string(nanoseconds) + "-" + std::to_string(getpid()));
}

} // namespace tervak::core
