/*
 * Unpacks a package against the deltas its index announces, then proves the result on disk. The
 * announced list is built first, keyed by folded name; each archive entry is matched to it, marked
 * as seen and copied through a shared buffer to the path from the index. Once the archive ends,
 * the seen names are compared with the list, and the written files are checked for size and
 * checksum. One context carries this state, so the expected deltas, the total and the clock must
 * be set before the first entry arrives.
 */
#include "patches/package_extraction.h"

#include "base/ascii_case.h"
#include "base/saturating.h"
#include "game/download_flags.h"
#include "game/file_integrity.h"
#include "patches/blocking_job.h"
#include "patches/extraction_progress.h"
#include "platform/writable_file.h"
#include "tervak-patch-format/multi_volume_reader.h"
#include "tervak-patch-format/safe_relative_path.h"

#include <algorithm>
#include <chrono>

namespace tervak::patches {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t copy_buffer_size = 1024 * 1024;
constexpr auto writing_event_spacing = 150ms;

// One delta being written: created (an old file replaced) on opening.
Result<platform::WritableFile> create_delta_file(
    platform::FileSystem& files, std::filesystem::path const& path)
{
    TRY(files.create_directories(path.parent_path()));
    return files.open_for_writing(path, platform::WriteStart::truncate);
}

// How a delta is known in the package: ASCII case folded, empty and "."
// components dropped, so the names that land in one file are one delta.
std::string delta_key(std::string_view path)
{
    return base::to_ascii_lower(patch_format::normalised_relative_path(path));
}

std::string_view without_final_slash(std::string_view name)
{
    // Stops at one character, so "data//" becomes "data" while a lone "/" stays as it is.
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    return name;
}

// Steps 1 to 5 of an entry: the announced delta it is, or the refusal.
Result<patch_format::PatchDescriptor const*> accept_entry(
    ExtractionContext& context, ArchiveEntry const& entry)
{
    if (auto const safe = patch_format::check_safe_relative_path(entry.name); !safe)
        return failure(patch_format::patch_format_error_text(safe.error()));
    // libarchive names a folder with a final "/"; the message names the folder.
    if (entry.is_directory)
        return failure("unexpected tvpak directory: " + std::string(without_final_slash(entry.name)));
    auto key = delta_key(entry.name);
    auto const found = context.expected.find(key);
    if (found == context.expected.end())
        return failure("unexpected tvpak entry: " + entry.name);
    // Size is compared first, so an entry of the wrong size is never recorded as seen. The insert
    // reports false for a key already present, which refuses a second entry of the same folded
    // name before it can truncate the file written by the first.
    if (entry.size != found->second.size || !context.seen.insert(std::move(key)).second)
        return failure("invalid or duplicate tvpak entry: " + entry.name);
    // The pointer stays valid for the whole copy: map elements do not move, and nothing is removed
    // from the expected deltas during extraction.
    return &found->second;
}

Result<void> report_writing_when_due(ExtractionContext& context, std::string_view relative_path)
{
    // The clock is read even when no progress is reported, so it must not be null.
    auto const now = context.reporting.clock->now();
    if (now - context.last_progress_at < writing_event_spacing)
        return {};
    if (auto const sent = report_extraction_writing(context, relative_path); !sent) {
        // The text is also kept in the context because this error travels back through the archive
        // reader, where it could not be told from an unpacking failure.
        context.event_failure = sent.error();
        return sent;
    }
    context.last_progress_at = now;
    return {};
}

// Copies at most `size` + 1 bytes, so that a longer stream is noticed after
// one extra byte; answers how many came.
Result<std::uint64_t> copy_entry(ExtractionContext& context, ArchiveEntryReader& reader,
    platform::WritableFile& file, patch_format::PatchDescriptor const& delta)
{
    // For a size of 10 the allowance is 11: a correct stream gives 10 bytes and then 0, a longer
    // one gives 11 and fails the caller's comparison. Saturating keeps the largest size from
    // wrapping to 0, which would skip the loop.
    auto const allowance = base::saturating_add(delta.size, 1);
    std::uint64_t copied = 0;
    while (copied < allowance) {
        if (game::DOWNLOAD_CANCELLED.load())
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        // The minimum is taken in 64 bits and never exceeds the buffer size, so the narrowing
        // loses nothing.
        auto const wanted
            = static_cast<std::size_t>(std::min<std::uint64_t>(context.buffer.size(), allowance - copied));
        auto const got = TRY(reader.read(std::span(context.buffer).first(wanted)));
        if (got == 0)
            break;
        TRY(file.write_all(std::span(context.buffer).first(got)));
        copied += got;
        context.extracted_bytes = base::saturating_add(context.extracted_bytes, got);
        TRY(report_writing_when_due(context, delta.relative_path));
    }
    return copied;
}

Result<ExtractionContext> announced_deltas(
    PatchRoute const& route, std::filesystem::path const& extraction_dir, platform::FileSystem& files)
{
    ExtractionContext context;
    context.extraction_dir = extraction_dir;
    context.files = &files;
    for (auto const& entry : route.index.entries) {
        if (!entry.patch)
            continue;
        auto const& delta = *entry.patch;
        if (auto const safe = patch_format::check_safe_relative_path(delta.relative_path); !safe)
            return failure(patch_format::patch_format_error_text(safe.error()));
        auto key = delta_key(delta.relative_path);
        // Keys are folded, so "A/x" and "a/X" count as the same delta and the second is refused
        // here, before anything is unpacked.
        if (!context.expected.emplace(std::move(key), patch_format::clone_patch_descriptor(delta)).second)
            return failure("Patch-index содержит повторяющийся VCDIFF");
        context.total_bytes = base::saturating_add(context.total_bytes, delta.size);
    }
    return context;
}

game::MonotonicInstant one_second_before(game::MonotonicInstant now)
{
    // Going back one second makes the first write due at once, as the gap exceeds 150 ms. A clock
    // at 5 s gives 4 s; one at 0.4 s stays there, so the result never falls before the clock's
    // zero.
    return now - game::MonotonicInstant {} >= 1s ? now - 1s : now;
}

Result<void> unpack_archive(
    ExtractionContext& context, std::vector<std::filesystem::path> volume_files, std::uint64_t volume_size)
{
    auto stream = patch_format::open_multi_volume_reader(std::move(volume_files), volume_size);
    if (!stream)
        return failure("Не удалось открыть тома tvpak: " + stream.error().message);
    auto const read
        = read_seven_zip_archive(*stream, [&](ArchiveEntry const& entry, ArchiveEntryReader& reader) {
              return extract_patch_entry(context, entry, reader);
          });
    if (!read) {
        // A failed event is looked at first, so its own text is answered without the unpacking
        // prefix.
        if (context.event_failure)
            return failure(*context.event_failure);
        return failure("Не удалось распаковать tvpak: " + read.error());
    }
    // Only announced keys enter the seen set, each once, so comparing counts is enough: 2 seen of
    // 3 expected means one delta is missing.
    if (context.seen.size() < context.expected.size())
        return failure("В tvpak отсутствуют заявленные VCDIFF");
    return {};
}

Result<void> verify_deltas(ExtractionContext const& context)
{
    std::uint64_t verified = 0;
    for (auto const& [key, delta] : context.expected) {
        auto const file = patch_format::join_safe_relative_path(context.extraction_dir, delta.relative_path);
        if (!file)
            return failure(patch_format::patch_format_error_text(file.error()));
        auto const status = context.files->status(*file, platform::LinkHandling::follow);
        // A missing, unreadable or non-regular file counts as size 0, which fails the comparison
        // for every delta announced with a larger size.
        auto const size = status && status->type == platform::FileType::regular ? status->size : 0;
        if (size != delta.size)
            return failure("Некорректный размер VCDIFF: " + delta.relative_path);
        TRY(game::verify_game_file_checksum(*file, delta.sha256));
        // Adds the same sizes as the total did, so the last event reports the full total.
        verified = base::saturating_add(verified, delta.size);
        TRY(report_delta_verified(context, verified, delta.relative_path));
    }
    return {};
}

} // namespace

Result<void> extract_patch_entry(
    ExtractionContext& context, ArchiveEntry const& entry, ArchiveEntryReader& reader)
{
    // Acceptance comes before any file work, so a refused entry creates or truncates nothing.
    auto const* const delta = TRY(accept_entry(context, entry));
    // The file goes where the index says, whatever the archive calls it.
    auto const target = patch_format::join_safe_relative_path(context.extraction_dir, delta->relative_path);
    if (!target)
        return failure(patch_format::patch_format_error_text(target.error()));
    // The first entry allocates the buffer; later ones find it at the right size and keep it.
    if (context.buffer.size() != copy_buffer_size)
        context.buffer.assign(copy_buffer_size, std::byte { 0 });
    auto file = TRY(create_delta_file(*context.files, *target));
    auto const copied = TRY(copy_entry(context, reader, file, *delta));
    if (copied != delta->size)
        return failure("tvpak entry size mismatch: " + entry.name);
    // Closing explicitly lets a failure at this point reach the caller.
    return file.close();
}

Result<void> extract_patch_package(PatchRoute const& route, std::vector<std::filesystem::path> volume_files,
    std::filesystem::path const& extraction_dir, ExtractionReporting reporting, platform::FileSystem& files)
{
    TRY_WITH_PREFIX("Не удалось создать каталог VCDIFF: ", files.create_directories(extraction_dir));
    auto context = TRY(announced_deltas(route, extraction_dir, files));
    // The reporting is moved into the context first, so the clock must be read from there
    // afterwards.
    context.reporting = std::move(reporting);
    context.last_progress_at = one_second_before(context.reporting.clock->now());

    TRY(report_extraction_start(context));
    TRY(unpack_archive(context, std::move(volume_files), route.archive.volume_size));
    TRY(report_extraction_written(context));
    return verify_deltas(context);
}

Result<void> package_extraction_job(PatchRoute route, std::vector<std::filesystem::path> volume_files,
    std::filesystem::path extraction_dir, ExtractionReporting reporting, platform::FileSystem& files)
{
    // The file system is captured by reference, which holds because the call waits for the job to
    // end. The lambda is mutable so that it can move its captures out, which suits a job run once.
    return run_blocking_job<void>("Не удалось запустить распаковку tvpak: ",
        [route = std::move(route), volume_files = std::move(volume_files),
            extraction_dir = std::move(extraction_dir), reporting = std::move(reporting), &files]() mutable {
            return extract_patch_package(
                route, std::move(volume_files), extraction_dir, std::move(reporting), files);
        });
}

} // namespace tervak::patches
