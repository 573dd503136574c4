/*
 * Lets a test mount things without the rest of the system seeing them. Call
 * enter_private_mount_namespace() first and mount only if it answers none; each ScopedMount then
 * owns one mount point and detaches it when destroyed.
 */
#include "support/mount_namespace.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace tervak::test {

namespace {

void mount_or_throw(char const* source, std::filesystem::path const& target, char const* type,
    unsigned long flags, char const* options)
{
    if (::mount(source, target.c_str(), type, flags, options) != 0)
        throw std::runtime_error("cannot mount at " + target.string() + ": " + std::strerror(errno));
}

} // namespace

std::optional<std::string> enter_private_mount_namespace()
{
    if (::geteuid() != 0)
        return "not root";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    // A new namespace can still share mount events with the old one, so this must follow unshare
    // and precede the first mount.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return std::nullopt;
}

ScopedMount ScopedMount::bind(std::filesystem::path const& source, std::filesystem::path const& target)
{
    // Without MS_REC, mounts lying below `source` are not carried along.
    mount_or_throw(source.c_str(), target, nullptr, MS_BIND, nullptr);
    return ScopedMount(target);
}

ScopedMount ScopedMount::tmpfs(std::filesystem::path const& target, std::uint64_t size)
{
    auto const options = "size=" + std::to_string(size) + ",mode=0755";
    mount_or_throw("tmpfs", target, "tmpfs", 0, options.c_str());
    return ScopedMount(target);
}

ScopedMount::ScopedMount(std::filesystem::path target)
    : m_target(std::move(target))
{
}

// exchange leaves the source's path surely empty, which its destructor takes as nothing to
// unmount.
ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : m_target(std::exchange(other.m_target, {}))
{
}

ScopedMount::~ScopedMount()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (!m_target.empty())
        ::umount2(m_target.c_str(), MNT_DETACH);
}

} // namespace tervak::test
