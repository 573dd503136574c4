/*
 * Finds the folders that stand for a user's volumes: the home folder first, then the writable
 * mounts below the usual parents. One function gathers the places to look in, and the other looks
 * only in those it is given. Places that are missing or cannot be read are left out without an
 * error.
 */
#include "platform/volume_roots.h"

#include "platform/environment.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

std::optional<std::string> user_name()
{
    // An empty USER counts as unset, and the user database is asked instead.
    if (auto name = environment_variable("USER"); name && !name->empty())
        return name;
    struct passwd entry { };
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // An unknown user gives 0 with `found` null, hence both checks. The name lies in `buffer`, so
    // it is copied out before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return std::string(found->pw_name);
    return std::nullopt;
}

std::vector<std::filesystem::path> mount_points_under(std::filesystem::path const& parent)
{
    struct stat parent_info { };
    if (::stat(parent.c_str(), &parent_info) != 0 || !S_ISDIR(parent_info.st_mode))
        return {};
    // An error on the way ends the loop, and what was found until then is still returned.
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // Stepped with an error code: the throwing increment must not escape.
    for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat info { };
        auto const& path = entry->path();
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // A device number other than the parent's shows that another file system is mounted there.
        // An ordinary folder in /mnt shares the parent's number and is skipped, as is a mount this
        // user cannot write to.
        if (info.st_dev == parent_info.st_dev || ::access(path.c_str(), W_OK) != 0)
            continue;
        found.push_back(path);
    }
    // A folder is read in no fixed order; sorting keeps the result the same from call to call.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

VolumeSearch user_volume_search()
{
    VolumeSearch search;
    search.home = home_dir();
    if (auto name = user_name()) {
        // Desktop systems mount removable disks in a folder named after the user, below one or the
        // other of these parents.
        search.mount_parents.push_back(std::filesystem::path("/media") / *name);
        search.mount_parents.push_back(std::filesystem::path("/run/media") / *name);
    }
    search.mount_parents.emplace_back("/mnt");
    return search;
}

std::vector<std::filesystem::path> volume_roots(VolumeSearch const& search)
{
    std::vector<std::filesystem::path> roots;
    struct stat info { };
    // Home need only be a folder; it is not tested for being a mount or writable.
    if (search.home && ::stat(search.home->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        roots.push_back(*search.home);
    for (auto const& parent : search.mount_parents)
        for (auto& root : mount_points_under(parent))
            roots.push_back(std::move(root));
    return roots;
}

} // namespace tervak::platform
