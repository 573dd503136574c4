#pragma once

#include "base/result.h"
#include "platform/file_identity.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervak::platform {

// An entry that the removal of a held folder could not take away.
struct UnremovedEntry {
    std::filesystem::path path;
    std::string cause; // "<message> (os error N)"
};

// What the removal of a held folder left, each with the folders on the way
// to it.
struct FolderRemoval {
    // Left on purpose: what other file systems mount inside it or at the
    // folder itself (a bind mount, a second disk), never entered, each with
    // everything it holds.
    std::vector<std::filesystem::path> left_mounts;
    // What could not go.
    std::vector<UnremovedEntry> unremoved;
    // The entry kept for last, which stays while anything else does.
    std::optional<std::filesystem::path> kept_for_last;
};

// A folder held open from the moment it was looked at, together with the
// folder that holds it. Whatever is renamed or swapped in meanwhile, what is
// done through it stays inside this one folder.
class HeldFolder {
public:
    // Opens `folder`, a link at its last name not followed. None when nothing
    // is there; fails with "<message> (os error N)": "Not a directory (os
    // error 20)" for a link or a file, "Invalid argument (os error 22)" for a
    // path without a last name ("/", "..").
    static Result<std::optional<HeldFolder>> open(std::filesystem::path const& folder);

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(HeldFolder const&) = delete;
    HeldFolder& operator=(HeldFolder const&) = delete;
    ~HeldFolder();

    std::filesystem::path const& path() const { return m_path; }
    FileIdentity identity() const { return m_identity; }

    // Whether a regular file (a link is none) of this name lies in the folder.
    bool holds_regular_file(std::string const& name) const;

    // Removes everything in the folder through its descriptor, links removed
    // and never followed, staying on the folder's own file system: a mount
    // inside is left, and named in the answer with its path below path().
    // As a forced removal it takes this user's read-only folders too (they
    // are made writable first), and it goes on past what it cannot remove,
    // which the answer names with the cause. The entry `last`, directly in
    // the folder, goes only once nothing but mounts is left; it stays, and
    // the answer says so, while anything else does. Then the folder's own
    // name goes too, while it still leads to this folder. Fails, when the
    // folder cannot be emptied at all, with "<message> (os error N)" (it
    // cannot be listed) or "<path below> was moved while it was being
    // removed" (a folder inside was moved out of it meanwhile); what went
    // before stays removed.
    Result<FolderRemoval> remove(std::string const& last = {});

private:
    struct Descriptors;

    HeldFolder(std::filesystem::path path, std::unique_ptr<Descriptors> descriptors, FileIdentity identity);

    std::filesystem::path m_path;
    std::unique_ptr<Descriptors> m_descriptors;
    FileIdentity m_identity;
};

} // namespace tervak::platform
