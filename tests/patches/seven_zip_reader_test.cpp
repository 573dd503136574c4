/*
 * Reads 7z archives made by real tools through a stream that joins their volumes, with a callback
 * called for each entry. The helper visit opens the stream, runs the reader and collects the name,
 * kind, size and bytes of each entry. The tests cover whole archives, a callback that refuses an
 * entry, and streams that cannot be read. Any failure, in the stream, the archive or the callback,
 * comes back as the error text of the one result.
 */
#include "patches/seven_zip_reader.h"

#include "patches/package_fixture.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using tervak::patch_format::open_multi_volume_reader;
using tervak::patches::ArchiveEntry;
using tervak::patches::ArchiveEntryReader;
using tervak::patches::read_seven_zip_archive;
using tervak::test::make_bsdtar_package;
using tervak::test::make_seven_zip_volumes;
using tervak::test::patterned_bytes;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Holds copies, so the tests can look at an entry after its callback has returned. `size` is what
// the archive declares and `bytes` what was really read, which lets a test compare the two.
struct VisitedEntry {
    std::string name;
    bool is_directory = false;
    std::uint64_t size = 0;
    std::string bytes;
};

tervak::Result<std::string> read_all(ArchiveEntryReader& reader)
{
    std::string bytes;
    std::vector<std::byte> buffer(4096);
    for (;;) {
        // A read may fill less than the buffer, and 0 marks the end of the entry. An error leaves
        // the function here, and the bytes gathered so far are dropped.
        auto const got = TRY(reader.read(buffer));
        if (got == 0)
            return bytes;
        // Just the first `got` bytes are new; the rest of the buffer may hold data from the read
        // before.
        bytes.append(reinterpret_cast<char const*>(buffer.data()), got);
    }
}

// volume_size is the size of a full volume. For an archive in a single file, callers pass the size
// of that file.
tervak::Result<std::vector<VisitedEntry>> visit(
    std::vector<std::filesystem::path> volumes, std::uint64_t volume_size)
{
    auto stream = open_multi_volume_reader(std::move(volumes), volume_size);
    if (!stream)
        return tervak::failure(stream.error().message);
    std::vector<VisitedEntry> visited;
    TRY(read_seven_zip_archive(
        *stream, [&](ArchiveEntry const& entry, ArchiveEntryReader& reader) -> tervak::Result<void> {
            // If reading fails, TRY returns from the callback before anything is added, so the
            // list never holds a half-read entry.
            visited.push_back({ entry.name, entry.is_directory, entry.size, TRY(read_all(reader)) });
            return {};
        }));
    return visited;
}

class SevenZipReaderTest : public testing::Test {
protected:
    tervak::test::TemporaryFolder m_folder { "tervak-7z" };
};

} // namespace

TEST_F(SevenZipReaderTest, three_lzma2_volumes_read_as_one_archive_with_their_utf8_names)
{
    auto const big = patterned_bytes(150'000, 1);
    auto const small = patterned_bytes(3000, 2);
    // The volume size is given in KiB here and in bytes to visit. The 153,000 bytes of content
    // exceed two volumes of 65,536 (131,072) but fit into three, provided the pattern hardly
    // compresses.
    auto const volumes = make_seven_zip_volumes(
        m_folder.path(), { { "Данные/Файл.vcdiff", big }, { "Data.VCDIFF", small } }, 64);
    ASSERT_EQ(volumes.size(), 3u);

    auto const visited = visit(volumes, 64 * 1024);
    ASSERT_TRUE(visited.has_value()) << visited.error();
    ASSERT_EQ(visited->size(), 2u);
    for (auto const& entry : *visited) {
        EXPECT_FALSE(entry.is_directory);
        EXPECT_EQ(entry.size, entry.bytes.size());
        EXPECT_EQ(entry.bytes, entry.name == "Data.VCDIFF" ? small : big) << entry.name;
    }
    // The order of entries is up to the archive, so the names are compared without it, and the
    // loop above picks the expected content by name.
    EXPECT_THAT((std::vector { (*visited)[0].name, (*visited)[1].name }),
        testing::UnorderedElementsAre("Данные/Файл.vcdiff", "Data.VCDIFF"));
}

TEST_F(SevenZipReaderTest, a_failing_step_stops_the_reading_with_its_own_text)
{
    auto const archive = make_bsdtar_package(m_folder.path(),
        { { "a.vcdiff", "first" }, { "b.vcdiff", "second" }, { "dir/", "" } },
        { "a.vcdiff", "b.vcdiff", "dir" });
    auto stream = open_multi_volume_reader({ archive }, std::filesystem::file_size(archive));
    ASSERT_TRUE(stream.has_value());
    std::vector<std::string> seen;
    auto const result = read_seven_zip_archive(
        *stream, [&](ArchiveEntry const& entry, ArchiveEntryReader&) -> tervak::Result<void> {
            // The name is noted before the refusal, so `seen` includes the refused entry. The
            // archive has three entries, which leaves one that must not be visited.
            seen.push_back(entry.name + (entry.is_directory ? " (folder)" : ""));
            if (seen.size() == 2)
                return tervak::failure("step refused " + entry.name);
            return {};
        });
    ASSERT_FALSE(result.has_value());
    // The refused name is taken from `seen`, so the test does not depend on the order in which the
    // archive stores its entries.
    EXPECT_EQ(result.error(), "step refused " + seen[1]);
    EXPECT_EQ(seen.size(), 2u) << "no entry after the failure is visited";
}

TEST_F(SevenZipReaderTest, a_directory_entry_is_flagged_and_named_with_a_trailing_slash)
{
    auto const archive = make_bsdtar_package(m_folder.path(), { { "dir/", "" } }, { "dir" });
    auto const visited = visit({ archive }, std::filesystem::file_size(archive));
    ASSERT_TRUE(visited.has_value()) << visited.error();
    // The folder counts as an entry of its own, even with nothing inside it.
    ASSERT_EQ(visited->size(), 1u);
    EXPECT_TRUE((*visited)[0].is_directory);
    EXPECT_EQ((*visited)[0].name, "dir/");
}

TEST_F(SevenZipReaderTest, unreadable_streams_fail_with_a_description_and_the_streams_own_error)
{
    auto const not_an_archive
        = tervak::test::write_fixture_file(m_folder.path(), "plain.bin", patterned_bytes(4096, 3));
    auto const plain = visit({ not_an_archive }, 4096);
    ASSERT_FALSE(plain.has_value());
    // The wording for a file that is no archive belongs to the reading library, so the test asks
    // merely for some text.
    EXPECT_FALSE(plain.error().empty());

    // The second option encrypts the headers too, so even the list of names is out of reach and
    // the reading fails before an entry is visited.
    auto const encrypted = make_seven_zip_volumes(m_folder.path() / "encrypted",
        { { "a.vcdiff", patterned_bytes(1000, 4) } }, 64, { "-psecret", "-mhe=on" });
    auto const locked = visit(encrypted, 64 * 1024);
    ASSERT_FALSE(locked.has_value()) << "headers that need a passphrase are unreadable";
    // Without its first letter the word matches both "Encrypted" and "encrypted".
    EXPECT_THAT(locked.error(), HasSubstr("ncrypt"));

    // The second volume goes missing after the stream was opened: the
    // stream's own system error leads the description.
    auto volumes = make_seven_zip_volumes(
        m_folder.path() / "gone", { { "a.vcdiff", patterned_bytes(150'000, 5) } }, 64);
    ASSERT_EQ(volumes.size(), 3u);
    auto stream = open_multi_volume_reader(volumes, 64 * 1024);
    ASSERT_TRUE(stream.has_value());
    // Removed after opening, so that opening succeeds and the error arises during reading. It is
    // the middle one of three volumes, and the entry's data runs through it.
    std::filesystem::remove(volumes[1]);
    auto const broken = read_seven_zip_archive(
        *stream, [](ArchiveEntry const&, ArchiveEntryReader& reader) -> tervak::Result<void> {
            // The callback has to read the entry: if it skipped the data, the missing volume might
            // not be noticed.
            TRY(read_all(reader));
            return {};
        });
    ASSERT_FALSE(broken.has_value());
    EXPECT_THAT(broken.error(), StartsWith("No such file or directory (os error 2)"));
}
