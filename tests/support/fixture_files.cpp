/*
 * Makes and reads back the files tests work on: repeatable byte patterns, single files with their
 * parent folders, and very deep folder chains. Failures to create something are thrown, while
 * reading reports none.
 */
#include "support/fixture_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::test {

std::string patterned_bytes(std::size_t size, std::uint32_t seed)
{
    // Zero would stay zero through every shift and xor, so seed 0 gets a fixed start value. Seed 1
    // turns the state into 0x42021 in the first round, giving the byte 0x21.
    std::string bytes(size, '\0');
    // xorshift32: cheap, and good enough to make every range distinct.
    std::uint32_t state = seed == 0 ? 0x9e3779b9u : seed;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

std::filesystem::path write_fixture_file(
    std::filesystem::path const& root, std::string_view relative, std::string_view bytes)
{
    auto const path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture file " + path.string());
    return path;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read_whole_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Depth 2 makes top/d/d/bottom; depth 0 puts "bottom" straight into `top`. A "d" already there
// makes mkdirat fail, and so the call throws.
void make_folder_chain(std::filesystem::path const& top, int depth)
{
    std::filesystem::create_directories(top);
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; folder >= 0 && level < depth; ++level) {
        int const next = ::mkdirat(folder, "d", 0755) == 0
            ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        ::close(folder);
        // Only the current level stays open, and each name is resolved from it, so neither
        // descriptors nor path length grow with depth.
        folder = next;
    }
    int const bottom = folder < 0 ? -1 : ::openat(folder, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Saved before the close below can overwrite it.
    int const error = errno;
    if (folder >= 0)
        ::close(folder);
    if (bottom < 0)
        throw std::runtime_error(
            "cannot make a chain of folders in " + top.string() + ": " + std::strerror(error));
    ::close(bottom);
}

} // namespace tervak::test
