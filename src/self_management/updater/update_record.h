#pragma once

#include "base/result.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "self_management/updater/updater_arguments.h"
#include "json/record.h"

#include <filesystem>
#include <string_view>

// What the updater writes down before it touches a file, so that a start
// after an update that was cut off settles that update and nothing else: a
// file that merely bears the backup's name is no update.

namespace tervak::platform {

// A file's identity as a record keeps it (found by argument-dependent lookup).
constexpr auto json_record(std::type_identity<FileIdentity>)
{
    using namespace tervak::json;
    return describe_record<FileIdentity>(
        "FileIdentity", field("device", &FileIdentity::device), field("inode", &FileIdentity::inode));
}

} // namespace tervak::platform

namespace tervak::self_management {

struct UpdateRecord {
    std::filesystem::path target;
    std::filesystem::path backup;
    std::filesystem::path confirmation;
    // The launcher that was at the target, which the backup is a second name
    // of (or, on a file system without hard links, the backup's own copy).
    platform::FileIdentity previous_launcher;
    // The new launcher, which becomes the target's file.
    platform::FileIdentity new_launcher;
};

constexpr auto json_record(std::type_identity<UpdateRecord>)
{
    using namespace tervak::json;
    using R = UpdateRecord;
    return describe_record<R>("UpdateRecord", field("target", &R::target), field("backup", &R::backup),
        field("confirmation", &R::confirmation), field("previousLauncher", &R::previous_launcher),
        field("newLauncher", &R::new_launcher));
}

inline constexpr std::string_view update_record_name = "launcher-update.json";

// Where the record of an update of the launcher `target` lies: in the data
// folder "launcher" beside it, where the launcher looks when it starts.
std::filesystem::path update_record_path(std::filesystem::path const& target);

// The record of the update `values` is about to make, before any file of it
// changes: the source and the target as they are now. Fails when either
// cannot be looked at.
Result<UpdateRecord> record_of(UpdaterArguments const& values);

// Writes the record in one piece (a temporary file renamed over the record),
// so that a kill at any moment leaves the record whole or none. The folder
// must exist; nothing else is made. Fails with the file system's text.
Result<void> write_update_record(UpdateRecord const& record, platform::FileSystem& files);

// Reads a record; fails with the file system's or the JSON reader's text.
Result<UpdateRecord> read_update_record(std::filesystem::path const& path, platform::FileSystem& files);

} // namespace tervak::self_management
