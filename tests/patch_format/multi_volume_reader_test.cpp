#include "tervak-patch-format/multi_volume_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <random>

using namespace tervak::patch_format;

namespace {

// Byte n of the joined stream, so every read shows where it came from.
std::byte stream_byte(std::uint64_t n) { return static_cast<std::byte>(n % 251); }

class MultiVolumeReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("tervak-volumes-" + std::to_string(std::random_device {}()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Volume files of the given sizes, holding consecutive bytes of one stream.
    std::vector<std::filesystem::path> volumes(std::initializer_list<std::uint64_t> sizes)
    {
        std::vector<std::filesystem::path> paths;
        std::uint64_t offset = 0;
        for (auto const size : sizes) {
            auto const path = m_folder / ("p." + std::to_string(paths.size() + 1));
            std::ofstream out(path, std::ios::binary);
            for (std::uint64_t i = 0; i < size; ++i)
                out.put(static_cast<char>(stream_byte(offset + i)));
            offset += size;
            paths.push_back(path);
        }
        return paths;
    }

    MultiVolumeReader open(std::vector<std::filesystem::path> paths, std::uint64_t volume_size = 100)
    {
        auto reader = open_multi_volume_reader(std::move(paths), volume_size);
        EXPECT_TRUE(reader.has_value()) << reader.error().message;
        return std::move(reader).value();
    }

    std::filesystem::path m_folder;
};

// Reads up to `wanted` bytes at `position` and checks that they are the stream's own.
std::size_t read_at(MultiVolumeReader& reader, std::uint64_t position, std::size_t wanted)
{
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::start(position)).value(), position);
    std::vector<std::byte> buffer(wanted);
    auto const got = multi_volume_read(reader, buffer);
    EXPECT_TRUE(got.has_value()) << got.error().message;
    for (std::size_t i = 0; i < got.value_or(0); ++i)
        EXPECT_EQ(buffer[i], stream_byte(position + i)) << "at " << position + i;
    return got.value_or(0);
}

TEST_F(MultiVolumeReaderTest, refuses_bad_input_before_touching_any_file)
{
    auto const no_size = open_multi_volume_reader({}, 0);
    ASSERT_FALSE(no_size.has_value());
    EXPECT_EQ(
        no_size.error(), own_io_error(IoErrorKind::InvalidInput, "volume size must be greater than zero"));

    auto const no_volumes = open_multi_volume_reader({}, 100);
    ASSERT_FALSE(no_volumes.has_value());
    EXPECT_EQ(no_volumes.error(), own_io_error(IoErrorKind::InvalidInput, "archive has no volumes"));

    auto paths = volumes({ 100 });
    paths.push_back(m_folder / "absent");
    auto const missing = open_multi_volume_reader(paths, 100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::Os);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(MultiVolumeReaderTest, maps_offsets_to_volumes_and_never_reads_across_one)
{
    auto reader = open(volumes({ 100, 100, 40 }));
    EXPECT_EQ(reader.total_length(), 240u);
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(read_at(reader, 0, 1000), 100u);
    EXPECT_EQ(read_at(reader, 99, 10), 1u);
    EXPECT_EQ(reader.position(), 100u);

    std::vector<std::byte> buffer(10);
    ASSERT_EQ(multi_volume_read(reader, buffer).value(), 10u);
    EXPECT_EQ(reader.current_volume(), 1u);
    EXPECT_EQ(buffer[0], stream_byte(100)) << "the second file from its offset 0";

    EXPECT_EQ(read_at(reader, 150, 1000), 50u);
    EXPECT_EQ(read_at(reader, 230, 1000), 10u);
    EXPECT_EQ(read_at(reader, 240, 1000), 0u);
}

TEST_F(MultiVolumeReaderTest, seeks_from_each_origin_and_refuses_to_leave_the_u64_range)
{
    auto reader = open(volumes({ 100, 100, 40 }));
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::current(0)).value(), 0u);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::end(0)).value(), 240u);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::end(10)).value(), 250u);
    std::vector<std::byte> buffer(10);
    EXPECT_EQ(multi_volume_read(reader, buffer).value(), 0u);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::end(-40)).value(), 200u);
    EXPECT_EQ(reader.current_volume(), 2u);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::current(-150)).value(), 50u);

    auto const invalid = own_io_error(IoErrorKind::InvalidInput, "invalid seek");
    multi_volume_seek(reader, SeekFrom::start(0)).value();
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::current(-1)).error(), invalid);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::end(-241)).error(), invalid);
    EXPECT_EQ(reader.position(), 0u) << "a refused seek leaves the position";

    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::start(max)).value(), max);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::current(1)).error(), invalid);
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::current(std::numeric_limits<std::int64_t>::min())).value(),
        max - (std::uint64_t { 1 } << 63));
}

TEST_F(MultiVolumeReaderTest, reports_a_position_past_the_last_volume_as_a_missing_volume)
{
    auto reader = open(volumes({ 100, 150 }));
    EXPECT_EQ(reader.total_length(), 250u);
    auto const missing = own_io_error(IoErrorKind::UnexpectedEof, "missing archive volume");
    EXPECT_EQ(multi_volume_seek(reader, SeekFrom::start(200)).error(), missing);
    EXPECT_EQ(reader.position(), 200u) << "a seek keeps its new position even when the volume is missing";
    std::vector<std::byte> buffer(10);
    EXPECT_EQ(multi_volume_read(reader, buffer).error(), missing);
    EXPECT_EQ(reader.current_volume(), 0u);
}

TEST_F(MultiVolumeReaderTest, follows_the_nominal_volume_size_whatever_the_files_hold)
{
    auto short_first = open(volumes({ 60, 40 }));
    EXPECT_EQ(read_at(short_first, 60, 10), 0u) << "offset 60 maps to the end of the 60-byte first file";

    auto long_first = open(volumes({ 120, 40 }));
    EXPECT_EQ(long_first.total_length(), 160u);
    std::vector<std::byte> buffer(1000);
    EXPECT_EQ(multi_volume_read(long_first, buffer).value(), 100u)
        << "the bytes past 100 belong to no offset";
    EXPECT_EQ(multi_volume_read(long_first, buffer).value(), 40u);
    EXPECT_EQ(buffer[0], stream_byte(120));
}

TEST_F(MultiVolumeReaderTest, opens_nothing_for_an_empty_buffer)
{
    auto const paths = volumes({ 100, 100 });
    auto reader = open(paths);
    std::filesystem::remove(paths[1]);
    EXPECT_FALSE(multi_volume_seek(reader, SeekFrom::start(150)).has_value());
    std::vector<std::byte> empty;
    EXPECT_EQ(multi_volume_read(reader, empty).value(), 0u) << "opening the second volume would have failed";
}

TEST_F(MultiVolumeReaderTest, keeps_the_previous_volume_when_the_next_one_was_deleted)
{
    auto const paths = volumes({ 100, 100, 40 });
    auto reader = open(paths);
    std::filesystem::remove(paths[1]);
    std::filesystem::remove(paths[0]); // the open file stays readable

    EXPECT_EQ(read_at(reader, 50, 100), 50u);
    std::vector<std::byte> buffer(10);
    auto const failed = multi_volume_read(reader, buffer);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, IoErrorKind::Os);
    EXPECT_EQ(failed.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(reader.current_volume(), 0u);
    EXPECT_EQ(read_at(reader, 10, 5), 5u);
    EXPECT_EQ(read_at(reader, 200, 100), 40u);
}

// The descriptors of this process that name one of `paths`.
std::size_t open_descriptors_of(std::vector<std::filesystem::path> const& paths)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        auto const target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && std::ranges::find(paths, target) != paths.end())
            ++count;
    }
    return count;
}

TEST_F(MultiVolumeReaderTest, holds_exactly_one_volume_file_open)
{
    if (!std::filesystem::exists("/proc/self/fd"))
        GTEST_SKIP() << "no descriptor list to look at";
    auto const paths = volumes({ 100, 100, 40 });
    {
        auto reader = open(paths);
        EXPECT_EQ(open_descriptors_of(paths), 1u);
        for (std::uint64_t const position : { 0u, 150u, 220u, 10u, 120u }) {
            read_at(reader, position, 30);
            EXPECT_EQ(open_descriptors_of(paths), 1u) << "after reading at " << position;
        }
    }
    EXPECT_EQ(open_descriptors_of(paths), 0u) << "dropping the reader closes its file";
}

} // namespace
