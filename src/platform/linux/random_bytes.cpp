/*
 * Fills a caller's buffer with random bytes from the kernel, and turns to OpenSSL's generator only
 * when the kernel call fails.
 */
#include "platform/random_bytes.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>

namespace tervak::platform {

namespace {

bool fill_from_getrandom(std::span<std::byte> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may deliver fewer bytes than asked, so each pass requests the remainder; an empty
        // buffer makes no call.
        ssize_t const got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

Result<void> fill_random_bytes(std::span<std::byte> bytes)
{
    if (fill_from_getrandom(bytes))
        return {};
    // Saved before RAND_bytes, which may change errno.
    int const getrandom_error = errno;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) == 1)
        return {};
    return failure(std::string("random generator unavailable: ") + std::strerror(getrandom_error)
        + " (os error " + std::to_string(getrandom_error) + ")");
}

} // namespace tervak::platform
