#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tervak::test {

// Moves this process into a mount namespace of its own, its mounts private:
// what a test mounts is seen only by it and the programs it starts, and goes
// with them. Answers why that cannot be (not root, no namespaces), or none.
std::optional<std::string> enter_private_mount_namespace();

// One mount made by a test, taken away (lazily) when the object goes, so that
// the test's temporary folders are never removed through it.
class ScopedMount {
public:
    // `source` mounted again at `target`, the same disk seen a second time.
    // Throws std::runtime_error when that is refused.
    static ScopedMount bind(std::filesystem::path const& source, std::filesystem::path const& target);

    // A tmpfs of `size` bytes at `target`, a file system of its own. Throws as bind.
    static ScopedMount tmpfs(std::filesystem::path const& target, std::uint64_t size = 1024 * 1024);

    ScopedMount(ScopedMount&& other) noexcept;
    ScopedMount& operator=(ScopedMount&&) = delete;
    ScopedMount(ScopedMount const&) = delete;
    ScopedMount& operator=(ScopedMount const&) = delete;
    ~ScopedMount();

private:
    explicit ScopedMount(std::filesystem::path target);

    std::filesystem::path m_target;
};

} // namespace tervak::test
