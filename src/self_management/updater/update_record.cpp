/*
 * Saves and loads the JSON record of one update. Its place follows from the target path alone, so
 * a later start can find it without being told. record_of takes the file identities at the moment
 * of the call, so it must run while the old launcher is still at the target.
 */
#include "self_management/updater/update_record.h"

#include "platform/file_operations.h"
#include "self_management/updater/update_paths.h"
#include "json/read.h"
#include "json/write.h"

namespace tervak::self_management {

std::filesystem::path update_record_path(std::filesystem::path const& target)
{
    auto const folder = lexical_parent(target);
    // A bare "Tervak.exe" has no folder part, so the record then lies in "launcher" under the
    // current folder.
    auto const data_folder = folder ? *folder / "launcher" : std::filesystem::path("launcher");
    return data_folder / update_record_name;
}

Result<UpdateRecord> record_of(UpdaterArguments const& values)
{
    return UpdateRecord {
        .target = values.target,
        .backup = values.backup,
        .confirmation = values.confirmation,
        .previous_launcher = TRY(platform::file_identity(values.target)),
        .new_launcher = TRY(platform::file_identity(values.source)),
    };
}

Result<void> write_update_record(UpdateRecord const& record, platform::FileSystem& files)
{
    auto const text = json::to_pretty(TRY(json::write_value(record)));
    auto const path = update_record_path(record.target);
    // The temporary file, "launcher-update.tmp", sits in the record's own folder, because a rename
    // replaces a file in one step only within one file system.
    auto temporary = path;
    temporary.replace_extension("tmp");
    auto written = platform::replace_file_atomically(files, path, temporary, text);
    if (!written)
        return failure(written.error().text);
    return {};
}

Result<UpdateRecord> read_update_record(std::filesystem::path const& path, platform::FileSystem& files)
{
    return json::parse_document<UpdateRecord>(TRY(files.read_file(path)), json::Input::Bytes);
}

} // namespace tervak::self_management
