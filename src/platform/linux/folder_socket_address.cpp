/*
 * Builds a Unix socket address through an open folder's descriptor when /proc shows that same
 * folder, and through the folder's path otherwise.
 */
#include "platform/linux/folder_socket_address.h"

#include "platform/file_identity.h"
#include "platform/linux/folder_descriptors.h"

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>

namespace tervak::platform::linux_backend {

namespace {

Result<sockaddr_un> address_of(std::string const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path may take 107 of the 108 bytes.
    if (path.size() >= sizeof(address.sun_path))
        return failure("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool is_open_folder(std::string const& path, int folder_fd)
{
    // Looking up the entry follows it to the folder, so equal identities prove it leads there;
    // without /proc the lookup fails and the answer is false.
    auto const named = file_identity(path);
    struct stat opened { };
    return named && ::fstat(folder_fd, &opened) == 0 && *named == file_identity_of(opened);
}

} // namespace

Result<sockaddr_un> folder_socket_address(
    int folder_fd, std::filesystem::path const& folder, std::string_view name)
{
    auto const through_descriptor = "/proc/self/fd/" + std::to_string(folder_fd);
    if (is_open_folder(through_descriptor, folder_fd))
        return address_of(through_descriptor + "/" + std::string(name));
    return address_of((folder / name).native());
}

} // namespace tervak::platform::linux_backend
