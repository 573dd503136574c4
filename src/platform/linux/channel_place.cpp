#include "platform/linux/channel_place.h"

#include "platform/linux/bound_socket_file.h"
#include "platform/linux/folder_socket_address.h"
#include "platform/linux/private_folder.h"
#include "platform/os_error.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

constexpr int listen_backlog = 16;

} // namespace

Result<ChannelPlace> ChannelPlace::open(std::filesystem::path folder, std::string const& name)
{
    ChannelPlace place { .folder = std::move(folder),
        .folder_fd = {},
        .lock_name = name + ".lock",
        .socket_name = name + ".sock" };
    place.folder_fd = TRY_WITH_PREFIX("Unable to prepare private folder " + place.folder.string() + ": ",
        open_private_folder(place.folder));
    place.address = TRY(folder_socket_address(place.folder_fd.get(), place.folder, place.socket_name));
    return place;
}

Result<UniqueFd> ChannelPlace::open_lock() const
{
    UniqueFd lock(
        ::openat(folder_fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return failure("Unable to open " + lock_path().string() + ": " + last_os_error_text());
    return lock;
}

Result<bool> ChannelPlace::take(int lock) const
{
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    return failure("Unable to lock " + lock_path().string() + ": " + last_os_error_text());
}

Result<UniqueFd> ChannelPlace::listen() const
{
    // Holding the lock, any socket left here is a crashed launcher's.
    remove_socket();
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()
        || ::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
        || ::listen(listener.get(), listen_backlog) != 0)
        return failure("Unable to listen on " + socket_path().string() + ": " + last_os_error_text());
    return listener;
}

void ChannelPlace::remove_socket() const { (void)::unlinkat(folder_fd.get(), socket_name.c_str(), 0); }

Result<void> ChannelPlace::check_given(int lock, int listener) const
{
    auto const own_lock = TRY(open_lock());
    struct stat own { };
    struct stat given { };
    if (::fstat(own_lock.get(), &own) != 0 || ::fstat(lock, &given) != 0 || own.st_dev != given.st_dev
        || own.st_ino != given.st_ino)
        return failure("the channel handed on is another lock than " + lock_path().string());
    int listening = 0;
    socklen_t size = sizeof listening;
    if (TRY(take(lock)) == false || ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0
        || listening == 0)
        return failure("the channel handed on was not held");
    // A socket that listens elsewhere, or one whose file another socket has
    // taken the place of, would make a launcher that no later start reaches.
    // Where the system gives no account of its sockets, the held lock alone
    // vouches for it, as refusing would leave an updater holding the
    // channel that its new launcher then waited for in vain.
    auto const bound
        = TRY_WITH_PREFIX("the socket handed on cannot be told: ", bound_file_of_socket(listener));
    if (!bound)
        return {};
    auto const at_path
        = TRY_WITH_PREFIX("the channel's socket " + socket_path().string() + " cannot be told: ",
            socket_file_in(folder_fd.get(), socket_name));
    if (!bound->is(at_path))
        return failure("the socket handed on is not the one at " + socket_path().string());
    return {};
}

} // namespace tervak::platform::linux_backend
