/*
 * Identifies the file of a Unix socket in two ways whose answers can be compared: from an open
 * socket, by asking the kernel over netlink, and from a name in an open folder, by statx and the
 * mount table. For the first, the socket's inode goes out in one request and the reply is read
 * from the same descriptor, so ask_kernel must succeed before read_answer runs. Both ways end in a
 * SocketFile with a 32-bit inode and a device in the kernel's encoding. Where the kernel gives no
 * account, the answer is empty rather than a failure.
 */
#include "platform/linux/bound_socket_file.h"

#include "base/decimal_text.h"
#include "platform/linux/small_files.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tervak::platform::linux_backend {

namespace {

// Netlink lays messages and attributes out on 4-byte bounds (the headers'
// macros compute this in int).
constexpr std::size_t aligned(std::size_t size) { return (size + 3) & ~std::size_t { 3 }; }
constexpr std::size_t message_header_size = aligned(sizeof(nlmsghdr));
constexpr std::size_t attribute_header_size = aligned(sizeof(nlattr));

// Device 8:1 becomes 0x800001. This is not the layout of st_dev in user space, so the two must not
// be compared directly.
std::uint32_t kernel_device(unsigned major, unsigned minor) { return (major << 20) | (minor & 0xfffffu); }

// Sent as one block of bytes: the body has to follow the header without a gap, which holds because
// the header's size is a multiple of 4.
struct DiagRequest {
    nlmsghdr header;
    unix_diag_req body;
};

bool ask_kernel(int diag, std::uint32_t inode)
{
    DiagRequest request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_UNIX;
    // Every state bit is set, so a socket is found whether it is listening, connected or neither.
    request.body.udiag_states = ~0u;
    request.body.udiag_ino = inode;
    request.body.udiag_show = UDIAG_SHOW_VFS;
    // The caller knows only the inode; these values tell the kernel not to match a cookie as well.
    request.body.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(
               diag, &request, sizeof request, 0, reinterpret_cast<sockaddr const*>(&kernel), sizeof kernel)
        == static_cast<ssize_t>(sizeof request);
}

// The UNIX_DIAG_VFS attribute among those after the answer's header.
std::optional<unix_diag_vfs> vfs_attribute(char const* attributes, std::size_t size)
{
    // Each length is checked against the bytes left before anything is read or skipped, so a
    // malformed attribute ends the walk with none.
    while (size >= attribute_header_size) {
        nlattr attribute {};
        std::memcpy(&attribute, attributes, sizeof attribute);
        if (attribute.nla_len < attribute_header_size || attribute.nla_len > size)
            return std::nullopt;
        if (attribute.nla_type == UNIX_DIAG_VFS
            && attribute.nla_len >= attribute_header_size + sizeof(unix_diag_vfs)) {
            unix_diag_vfs vfs {};
            std::memcpy(&vfs, attributes + attribute_header_size, sizeof vfs);
            return vfs;
        }
        std::size_t const step = aligned(attribute.nla_len);
        // The last attribute may come without its padding: with 5 bytes left and a length of 5 the
        // step is 8, and subtracting it would wrap the unsigned size.
        if (step >= size)
            return std::nullopt;
        attributes += step;
        size -= step;
    }
    return std::nullopt;
}

// The kernel's answer about the socket of sockfs inode `inode`: none when it
// gave none, or an error (a kernel without the diagnostics of Unix sockets
// answers as for a socket it does not know).
Result<std::optional<SocketFile>> read_answer(int diag, std::uint32_t inode)
{
    // The kernel answers within the request: nothing to wait for.
    alignas(nlmsghdr) std::array<char, 8192> buffer {};
    ssize_t const got = ::recv(diag, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0)
        return std::nullopt;
    std::size_t offset = 0;
    auto const size = static_cast<std::size_t>(got);
    while (offset + message_header_size <= size) {
        nlmsghdr header {};
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        // The lower bound keeps the payload size below from wrapping and the step from being zero;
        // the upper one keeps the payload inside what was received.
        if (header.nlmsg_len < message_header_size || header.nlmsg_len > size - offset)
            break;
        char const* const payload = buffer.data() + offset + message_header_size;
        std::size_t const payload_size = header.nlmsg_len - message_header_size;
        if (header.nlmsg_type == NLMSG_ERROR)
            return std::nullopt;
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && payload_size >= sizeof(unix_diag_msg)) {
            unix_diag_msg answer {};
            std::memcpy(&answer, payload, sizeof answer);
            // A message about another socket is passed over, and the search goes on with the next
            // one in the buffer.
            if (answer.udiag_ino == inode) {
                std::size_t const skipped = std::min(aligned(sizeof answer), payload_size);
                auto const vfs = vfs_attribute(payload + skipped, payload_size - skipped);
                // The kernel knows the socket but names no file for it. That is a definite answer,
                // so it fails instead of returning none, which would mean that nothing could be
                // learned.
                if (!vfs)
                    return failure("the socket is bound at no file");
                return SocketFile { .device = vfs->udiag_vfs_dev, .inode = vfs->udiag_vfs_ino };
            }
        }
        offset += aligned(header.nlmsg_len);
    }
    return std::nullopt;
}

// The device that /proc/self/mountinfo shows for the mount `mount_id`: the
// file system's own, as the kernel's diagnostics name it.
std::optional<std::uint32_t> device_of_mount(std::uint64_t mount_id)
{
    auto const table = read_file_if_present("/proc/self/mountinfo");
    // A table that cannot be read and one that is absent both leave the device unknown.
    if (!table || !*table)
        return std::nullopt;
    std::istringstream lines(**table);
    for (std::string line; std::getline(lines, line);) {
        // "<mount id> <parent id> <major>:<minor> <root> <mount point> ..."
        std::istringstream fields(line);
        std::uint64_t id = 0;
        std::uint64_t parent = 0;
        std::string device;
        // A line that does not parse is skipped like one of another mount; once the id matches, a
        // malformed device ends the search with none.
        if (!(fields >> id >> parent >> device) || id != mount_id)
            continue;
        std::string_view const numbers(device);
        auto const colon = numbers.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        auto const major = base::whole_decimal<unsigned>(numbers.substr(0, colon));
        auto const minor = base::whole_decimal<unsigned>(numbers.substr(colon + 1));
        if (!major || !minor)
            return std::nullopt;
        return kernel_device(*major, *minor);
    }
    return std::nullopt;
}

} // namespace

Result<std::optional<SocketFile>> bound_file_of_socket(int socket)
{
    struct stat status { };
    if (::fstat(socket, &status) != 0)
        return failure(last_os_error_text());
    if (!S_ISSOCK(status.st_mode))
        return failure(os_error_text(ENOTSOCK));
    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    // A socket's inode number is its sockfs inode, by which the kernel finds it.
    auto const inode = static_cast<std::uint32_t>(status.st_ino);
    // Without a netlink socket or a sent request there is no account to give, which is none and
    // not a failure.
    if (!diag.valid() || !ask_kernel(diag.get(), inode))
        return std::nullopt;
    return read_answer(diag.get(), inode);
}

Result<SocketFile> socket_file_in(int folder_fd, std::string const& name)
{
    struct statx info { };
    // A link at the name is examined itself, so it fails the socket check below even when it
    // points to a socket.
    if (::statx(folder_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_INO | STATX_MNT_ID, &info)
        != 0)
        return failure(last_os_error_text());
    if (!S_ISSOCK(info.stx_mode))
        return failure(os_error_text(ENOTSOCK));
    // The mask tells whether the kernel filled in the mount id. Where it did not, the device stays
    // unknown and SocketFile::is compares the inodes alone. The inode is cut to 32 bits to match
    // the width of the one in the kernel's answer.
    return SocketFile {
        .device = (info.stx_mask & STATX_MNT_ID) != 0 ? device_of_mount(info.stx_mnt_id) : std::nullopt,
        .inode = static_cast<std::uint32_t>(info.stx_ino),
    };
}

} // namespace tervak::platform::linux_backend
