/*
 * Runs patch package extraction on archives packed for each test and checks the files written, the
 * exact error text and the progress events. A test lists its deltas, packs them, and lets route_of
 * build the index that announces them; failure cases make package and index disagree or damage the
 * surroundings. Packages and results live in separate folders below one temporary root, so a stray
 * file can be noticed. Cancellation goes through a global flag, which one test sets from inside a
 * progress event.
 */
#include "patches/package_extraction.h"

#include "core/sha256_hex.h"
#include "game/progress_fakes.h"
#include "patches/package_fixture.h"
#include "patches/update_fixture.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>

using namespace std::chrono_literals;
using tervak::game::DOWNLOAD_CANCELLED;
using tervak::game::MonotonicInstant;
using tervak::game::ProgressWorkflow;
using tervak::patches::extract_patch_package;
using tervak::patches::ExtractionReporting;
using tervak::patches::package_extraction_job;
using tervak::patches::PatchRoute;
using tervak::test::DownloadFlagsCleared;
using tervak::test::files_below;
using tervak::test::make_bsdtar_package;
using tervak::test::make_seven_zip_volumes;
using tervak::test::PackageFiles;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::RecordingEmitter;
using testing::StartsWith;

namespace {

// What the index claims about a delta, which tests may deliberately make differ from the package:
// the bytes here supply the announced size and digest.
struct Delta {
    std::string relative_path; // as the index writes it
    std::string bytes;
};

// A route whose index announces `deltas`, each on an entry of its own; only
// the first entry is planned, since extraction needs every announced delta.
PatchRoute route_of(std::vector<Delta> const& deltas, std::uint64_t volume_size)
{
    PatchRoute route;
    route.archive.format = "7z";
    route.archive.volume_size = volume_size;
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        auto entry = tervak::test::changed_entry(
            "Tervak/file" + std::to_string(i), 1, 1, deltas[i].relative_path, deltas[i].bytes.size());
        entry.patch->sha256 = tervak::core::sha256_hex(deltas[i].bytes);
        route.index.entries.push_back(entry);
    }
    // The guard matters because front() on an empty vector is undefined. The planned entry is a
    // copy, so a later change to route.index does not reach route.entries.
    if (!route.index.entries.empty())
        route.entries.push_back(route.index.entries.front());
    return route;
}

// A clock that moves 40 ms forward each time it is asked, remembering the
// last time it answered.
class SteppingClock final : public tervak::game::MonotonicClock {
public:
    MonotonicInstant now() const override
    {
        std::lock_guard const lock(m_mutex);
        // The clock moves before it answers, so time depends on how often it is asked and not on
        // the machine's speed. Four readings make 160 ms, the first multiple of 40 ms to pass 150
        // ms.
        m_now += 40ms;
        return m_now;
    }
    // Reads the time without moving it, so a test can stamp an event and leave the spacing under
    // test undisturbed. The mutex lets it be called from another thread than now().
    MonotonicInstant last() const
    {
        std::lock_guard const lock(m_mutex);
        return m_now;
    }

private:
    mutable std::mutex m_mutex;
    mutable MonotonicInstant m_now = tervak::test::fake_start;
};

class PackageExtractionTest : public testing::Test {
protected:
    std::filesystem::path package_folder(std::string const& name) const
    {
        return m_root.path() / "packages" / name;
    }
    std::filesystem::path work() const { return m_root.path() / "work"; }
    std::filesystem::path extracted() const { return work() / "extracted"; }

    // Everything written below the work folder lies inside "extracted".
    void expect_nothing_outside_the_extraction_folder() const
    {
        // Catches a step out of the extraction folder: "../a.vcdiff" would land directly in the
        // work folder, without the "extracted/" prefix.
        for (auto const& file : files_below(work()))
            EXPECT_THAT(file, StartsWith("extracted/"));
        // Catches files elsewhere under the root, since the total must equal packages plus work. A
        // test that puts other files under the root, such as a game folder, cannot use this check.
        EXPECT_EQ(files_below(m_root.path()).size(),
            files_below(m_root.path() / "packages").size() + files_below(work()).size());
    }

    DownloadFlagsCleared m_flags;
    tervak::test::TemporaryFolder m_root { "tervak-extract" };
};

} // namespace

TEST_F(PackageExtractionTest, a_three_volume_package_gives_exactly_the_announced_deltas_under_the_index_paths)
{
    // The sizes add up to 170,300 bytes. Volumes of 64 KiB hold 65,536 each, so two are filled
    // with 131,072 bytes and the rest goes into a third, provided the pattern hardly compresses.
    auto const cyrillic = patterned_bytes(150'000, 21);
    auto const cased = patterned_bytes(20'000, 22);
    auto const unplanned = patterned_bytes(300, 23);
    auto const volumes = make_seven_zip_volumes(package_folder("good"),
        { { "Данные/Файл.vcdiff", cyrillic }, { "deltas/patch.vcdiff", cased },
            { "deltas/other.vcdiff", unplanned } },
        64);
    ASSERT_EQ(volumes.size(), 3u);
    // The index spells one name "Deltas/Patch.VCDIFF" while the package holds
    // "deltas/patch.vcdiff". They must match regardless of case, and the file must be written
    // under the index's spelling.
    auto const route = route_of({ { "Данные/Файл.vcdiff", cyrillic }, { "Deltas/Patch.VCDIFF", cased },
                                    { "deltas/other.vcdiff", unplanned } },
        64 * 1024);

    auto const result = package_extraction_job(route, volumes, extracted());
    ASSERT_TRUE(result.has_value()) << result.error();
    // The expected names are in byte order: "D" is 0x44, "d" is 0x64, and the Cyrillic name begins
    // with 0xD0 in UTF-8.
    EXPECT_EQ(files_below(extracted()),
        (std::vector<std::string> { "Deltas/Patch.VCDIFF", "deltas/other.vcdiff", "Данные/Файл.vcdiff" }));
    EXPECT_EQ(read_whole_file(extracted() / "Данные/Файл.vcdiff"), cyrillic);
    EXPECT_EQ(read_whole_file(extracted() / "Deltas/Patch.VCDIFF"), cased);
    EXPECT_EQ(read_whole_file(extracted() / "deltas/other.vcdiff"), unplanned);
    expect_nothing_outside_the_extraction_folder();
}

TEST_F(PackageExtractionTest, a_link_standing_at_a_deltas_place_is_replaced_and_never_written_through)
{
    auto const delta = patterned_bytes(5'000, 31);
    auto const volumes = make_seven_zip_volumes(package_folder("linked"), { { "d/a.vcdiff", delta } }, 64);
    auto const installed
        = tervak::test::write_fixture_file(m_root.path(), "game/Tervak/a.pak", "installed game file");
    std::filesystem::create_directories(extracted() / "d");
    // Both names now share one file, so opening the existing name for writing would change the
    // installed game file too.
    std::filesystem::create_hard_link(installed, extracted() / "d/a.vcdiff");

    auto const result
        = package_extraction_job(route_of({ { "d/a.vcdiff", delta } }, 64 * 1024), volumes, extracted());

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_whole_file(extracted() / "d/a.vcdiff"), delta);
    EXPECT_EQ(read_whole_file(installed), "installed game file");
    // The count was 2 after the link was made. Falling to 1 shows that the name in the extraction
    // folder was detached and given a new file, not rewritten in place.
    EXPECT_EQ(std::filesystem::hard_link_count(installed), 1u);
}

TEST_F(PackageExtractionTest, hostile_packages_fail_with_their_text_and_write_nothing_outside)
{
    auto const a = patterned_bytes(1000, 31);
    auto const b = patterned_bytes(1000, 32);
    // The files are what is packed, order fixes the sequence of the archive's entries, and each
    // substitution is a bsdtar pattern that renames an entry while packing. That puts a name such
    // as "../a.vcdiff" into the archive without such a file on disk.
    struct Case {
        std::string name;
        PackageFiles files;
        std::vector<std::string> order;
        std::vector<std::string> substitutions;
        std::vector<Delta> announced;
        std::string text;
    };
    // Each case has one disagreement. "another size" announces 1,001 bytes for an entry of 1,000,
    // and "same name twice" stores "a.vcdiff" and "A.vcdiff", which count as one name. The doubled
    // backslash in the substitution is an escape within the pattern, so the entry's name holds a
    // single one.
    std::vector<Case> const cases {
        { "parent folder", { { "a.vcdiff", a } }, { "a.vcdiff" }, { ",^a.vcdiff$,../a.vcdiff," },
            { { "a.vcdiff", a } }, "Не удалось распаковать tvpak: unsafe relative path: ../a.vcdiff" },
        { "backslash", { { "a.vcdiff", a } }, { "a.vcdiff" }, { ",^a.vcdiff$,sub\\\\a.vcdiff," },
            { { "sub/a.vcdiff", a } }, "Не удалось распаковать tvpak: unsafe relative path: sub\\a.vcdiff" },
        { "folder", { { "a.vcdiff", a }, { "dir/", "" } }, { "a.vcdiff", "dir" }, {}, { { "a.vcdiff", a } },
            "Не удалось распаковать tvpak: unexpected tvpak directory: dir" },
        { "extra entry", { { "a.vcdiff", a }, { "b.vcdiff", b } }, { "a.vcdiff", "b.vcdiff" }, {},
            { { "a.vcdiff", a } }, "Не удалось распаковать tvpak: unexpected tvpak entry: b.vcdiff" },
        { "same name twice", { { "a.vcdiff", a }, { "b.vcdiff", b } }, { "a.vcdiff", "b.vcdiff" },
            { ",^b.vcdiff$,A.vcdiff," }, { { "a.vcdiff", a } },
            "Не удалось распаковать tvpak: invalid or duplicate tvpak entry: A.vcdiff" },
        { "another size", { { "a.vcdiff", a } }, { "a.vcdiff" }, {}, { { "a.vcdiff", a + "x" } },
            "Не удалось распаковать tvpak: invalid or duplicate tvpak entry: a.vcdiff" },
        { "announced delta missing", { { "a.vcdiff", a } }, { "a.vcdiff" }, {},
            { { "a.vcdiff", a }, { "b.vcdiff", b } }, "В tvpak отсутствуют заявленные VCDIFF" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Clears the results of the previous case, so the check at the end sees the files of this
        // case alone.
        std::filesystem::remove_all(work());
        auto const archive = make_bsdtar_package(
            package_folder(test_case.name), test_case.files, test_case.order, test_case.substitutions);
        // The package is a single file, so its whole size is given as the volume size.
        auto const result = extract_patch_package(
            route_of(test_case.announced, std::filesystem::file_size(archive)), { archive }, extracted());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), test_case.text);
        expect_nothing_outside_the_extraction_folder();
    }
}

TEST_F(PackageExtractionTest, the_folders_it_makes_come_from_the_file_system_it_is_given)
{
    auto const a = patterned_bytes(1000, 41);
    auto const archive
        = make_bsdtar_package(package_folder("nested"), { { "sub/a.vcdiff", a } }, { "sub/a.vcdiff" });
    auto const route = route_of({ { "sub/a.vcdiff", a } }, std::filesystem::file_size(archive));
    struct Case {
        std::size_t failing_creation; // counted among the folder creations
        std::string text;
    };
    // The entry lies in "sub", so a folder is also needed during unpacking. A failure of the first
    // creation gives the folder text, and a failure of the second gives the unpacking text.
    std::vector<Case> const cases {
        { 1, "Не удалось создать каталог VCDIFF: No space left on device (os error 28)" },
        { 2, "Не удалось распаковать tvpak: No space left on device (os error 28)" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.failing_creation);
        std::filesystem::remove_all(work());
        tervak::platform::FaultInjectingFileSystem files;
        // ENOSPC is error 28 on Linux, which is where the number in both expected texts comes
        // from.
        files.fail_nth(
            test_case.failing_creation, ENOSPC, tervak::platform::FileOperation::create_directories);

        auto const result = package_extraction_job(route, { archive }, extracted(), {}, files);

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), test_case.text);
    }
}

TEST_F(PackageExtractionTest, a_missing_or_truncated_volume_fails_the_package)
{
    auto const bytes = patterned_bytes(150'000, 41);
    auto volumes = make_seven_zip_volumes(package_folder("volumes"), { { "a.vcdiff", bytes } }, 64);
    ASSERT_EQ(volumes.size(), 3u);
    auto const route = route_of({ { "a.vcdiff", bytes } }, 64 * 1024);

    auto const last = volumes[2];
    // A 7z archive keeps its main header at the end, so cutting 100 bytes off the last volume
    // damages what the reader needs to list the entries.
    std::filesystem::resize_file(last, std::filesystem::file_size(last) - 100);
    auto const truncated = extract_patch_package(route, volumes, extracted());
    ASSERT_FALSE(truncated.has_value());
    EXPECT_EQ(truncated.error(), "Не удалось распаковать tvpak: damaged or truncated 7z archive");

    // The last volume is still cut short here, yet the expected text is the failure to open, so a
    // missing volume is reported ahead of the damage.
    std::filesystem::remove(volumes[1]);
    auto const missing = extract_patch_package(route, volumes, extracted());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Не удалось открыть тома tvpak: No such file or directory (os error 2)");
    expect_nothing_outside_the_extraction_folder();
}

TEST_F(PackageExtractionTest, the_index_deltas_are_checked_before_any_volume_is_opened)
{
    // This volume does not exist, so trying to open it would give the text about opening volumes.
    // Getting an index error instead proves the order of the checks.
    auto const no_volume = m_root.path() / "absent.7z.001";
    EXPECT_EQ(extract_patch_package(
                  route_of({ { "a.vcdiff", "1" }, { "A.VCDIFF", "2" } }, 10), { no_volume }, extracted())
                  .error(),
        "Patch-index содержит повторяющийся VCDIFF");
    EXPECT_EQ(
        extract_patch_package(route_of({ { "../a.vcdiff", "1" } }, 10), { no_volume }, extracted()).error(),
        "unsafe relative path: ../a.vcdiff");
    // The aliases would land on the same file as "d/a.vcdiff". The third differs both in case and
    // by a trailing slash, so duplicates have to be found on names that are normalised and
    // compared without case.
    for (auto const* alias : { "d//a.vcdiff", "d/./a.vcdiff", "D/A.vcdiff/" })
        EXPECT_EQ(extract_patch_package(
                      route_of({ { "d/a.vcdiff", "1" }, { alias, "2" } }, 10), { no_volume }, extracted())
                      .error(),
            "Patch-index содержит повторяющийся VCDIFF")
            << alias;
}

TEST_F(PackageExtractionTest, a_delta_with_the_right_size_and_another_digest_fails_the_verification)
{
    auto const bytes = patterned_bytes(1000, 51);
    auto const archive
        = make_bsdtar_package(package_folder("digest"), { { "a.vcdiff", bytes } }, { "a.vcdiff" });
    auto route = route_of({ { "a.vcdiff", bytes } }, std::filesystem::file_size(archive));
    auto const wrong = tervak::core::sha256_hex("other");
    // The change is made in route.index alone; the planned copy in route.entries keeps the right
    // digest. The failure thus shows that verification reads the index. The size still matches, so
    // unpacking itself succeeds.
    route.index.entries[0].patch->sha256 = wrong;

    auto const result = extract_patch_package(route, { archive }, extracted());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
        "Контрольная сумма игрового файла " + (extracted() / "a.vcdiff").string()
            + " не совпадает: Checksum архива не совпадает: ожидалось " + wrong + ", получено "
            + tervak::core::sha256_hex(bytes));
}

TEST_F(PackageExtractionTest, a_cancel_during_the_copy_ends_inside_the_unpacking_failure)
{
    auto const bytes = patterned_bytes(3000, 61);
    auto const archive = make_bsdtar_package(package_folder("cancel"),
        { { "a.vcdiff", bytes }, { "b.vcdiff", bytes } }, { "a.vcdiff", "b.vcdiff" });
    auto emitter = std::make_shared<RecordingEmitter>();
    emitter->on_emit = [](RecordingEmitter::Event const& event) {
        // The colon and space at the end of the prefix pick out the events sent while writing. The
        // opening event has the same words without them, and cancelling there would come before
        // any entry is copied.
        if (event.payload["message"].get<std::string>().starts_with("Распаковка пакета обновления: "))
            DOWNLOAD_CANCELLED = true;
    };

    // Both emitter and workflow are needed: without either one no event is sent, the callback
    // would not run, and nothing would be cancelled.
    auto const result = extract_patch_package(
        route_of({ { "a.vcdiff", bytes }, { "b.vcdiff", bytes } }, std::filesystem::file_size(archive)),
        { archive }, extracted(), { .emitter = emitter, .workflow = ProgressWorkflow::update });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Не удалось распаковать tvpak: Загрузка отменена пользователем");
    EXPECT_EQ(files_below(extracted()).size(), 1u) << "the second entry is never written";
}

TEST_F(PackageExtractionTest, progress_stays_below_100_while_writing_and_is_spaced_by_150_ms)
{
    std::vector<Delta> deltas;
    PackageFiles files;
    std::vector<std::string> order;
    // Thirty deltas of 2,000 bytes give the 60,000 total expected below. The order vector keeps
    // the archive in numeric order, whereas the files map sorts by text and puts "d10" before
    // "d2".
    for (int i = 0; i < 30; ++i) {
        auto const name = "d" + std::to_string(i) + ".vcdiff";
        deltas.push_back({ name, patterned_bytes(2000, static_cast<std::uint32_t>(70 + i)) });
        files.emplace(name, deltas.back().bytes);
        order.push_back(name);
    }
    auto const archive = make_bsdtar_package(package_folder("many"), files, order);
    SteppingClock clock;
    auto emitter = std::make_shared<RecordingEmitter>();
    std::vector<MonotonicInstant> writing_times;
    emitter->on_emit = [&](RecordingEmitter::Event const& event) {
        // Asking now() here would itself move the clock by 40 ms and distort the gaps being
        // measured.
        if (event.payload["message"].get<std::string>().starts_with("Распаковка пакета обновления: "))
            writing_times.push_back(clock.last());
    };

    auto const result
        = extract_patch_package(route_of(deltas, std::filesystem::file_size(archive)), { archive },
            extracted(), { .emitter = emitter, .workflow = ProgressWorkflow::update, .clock = &clock });
    ASSERT_TRUE(result.has_value()) << result.error();

    auto const payloads = emitter->payloads();
    // One opening event, the throttled writing events, one for the end of writing, one for the
    // start of verification, and then one for each delta. Verification events are not subject to
    // the 150 ms spacing.
    ASSERT_EQ(payloads.size(), 1 + writing_times.size() + 2 + deltas.size());
    // More than two writing events guarantee at least two gaps for the loop below; with a single
    // event it would pass without comparing anything.
    EXPECT_GT(writing_times.size(), 2u);
    for (std::size_t i = 1; i < writing_times.size(); ++i)
        EXPECT_GE(writing_times[i] - writing_times[i - 1], 150ms);
    std::uint64_t const total = 30 * 2000;
    EXPECT_EQ(payloads.front(),
        nlohmann::json::parse(
            R"({"phase":"extracting","progress":0.0,"message":"Распаковка пакета обновления",)"
            R"("workflow":"update","stage":"files","stageIndex":2,"stageCount":3,)"
            R"("activity":"extracting_update","indeterminate":false,"completedBytes":0,)"
            R"("totalBytes":60000})"));
    for (std::size_t i = 1; i <= writing_times.size(); ++i) {
        // Progress stops at 99 while entries are being written, which leaves 100 for the event
        // that reports the package as unpacked.
        EXPECT_LE(payloads[i]["progress"].get<double>(), 99.0);
        EXPECT_EQ(payloads[i]["activity"], "extracting_update");
        EXPECT_EQ(payloads[i]["totalBytes"], total);
    }
    auto const written = payloads[1 + writing_times.size()];
    EXPECT_EQ(written["message"], "Пакет обновления распакован");
    EXPECT_EQ(written["progress"], 100.0);
    EXPECT_EQ(written["completedBytes"], total);
    auto const verifying = payloads[2 + writing_times.size()];
    EXPECT_EQ(verifying["message"], "Проверка распакованного пакета обновления");
    EXPECT_EQ(verifying["activity"], "verifying_update");
    EXPECT_EQ(verifying["indeterminate"], true);
    // With an indeterminate stage there is no byte count to show, so the key must be absent and
    // not zero.
    EXPECT_FALSE(verifying.contains("completedBytes"));
    EXPECT_EQ(payloads.back()["message"], "Проверен файл пакета: d9.vcdiff") << "in key order, d9 sorts last";
    EXPECT_EQ(payloads.back()["progress"], 100.0);
    EXPECT_EQ(payloads.back()["completedBytes"], total);
}

TEST_F(PackageExtractionTest, without_an_emitter_or_a_workflow_no_event_is_sent)
{
    auto const bytes = patterned_bytes(500, 81);
    auto const archive
        = make_bsdtar_package(package_folder("quiet"), { { "a.vcdiff", bytes } }, { "a.vcdiff" });
    auto const route = route_of({ { "a.vcdiff", bytes } }, std::filesystem::file_size(archive));
    auto emitter = std::make_shared<RecordingEmitter>();

    // The emitter alone and then the workflow alone are given, and both runs must succeed in
    // silence. The runs share one extraction folder, so the later one also has to replace the file
    // the earlier one left.
    EXPECT_TRUE(extract_patch_package(route, { archive }, extracted(), { .emitter = emitter }).has_value());
    EXPECT_TRUE(
        extract_patch_package(route, { archive }, extracted(), { .workflow = ProgressWorkflow::repair })
            .has_value());
    EXPECT_TRUE(emitter->events().empty());

    // With both present the first event is attempted, and a failure to send it fails the
    // extraction instead of being ignored.
    emitter->failure_text = "window closed";
    EXPECT_EQ(extract_patch_package(route, { archive }, extracted(),
                  { .emitter = emitter, .workflow = ProgressWorkflow::update })
                  .error(),
        "Не удалось отправить прогресс: window closed");
}
