#include "core/data_folder.h"
#include "game/discarded_backup.h"
#include "game/install_folder.h"
#include "game/update_fixture.h"
#include "game/update_transaction.h"
#include "platform/process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

// A helper process commits (or recovers) the fixture update and is killed
// with SIGKILL right after its k-th file operation, for every k in turn; the
// recovery that the next command runs must then leave one whole version.
namespace {

using namespace tervak;
using namespace tervak::game;
using tervak::test::UpdateFixture;
namespace fs = std::filesystem;

enum class Outcome { killed, finished, failed };

Outcome run_crasher(UpdateFixture const& f, char const* mode, std::size_t kill_after)
{
    test::TemporaryFolder work("tervak-crash");
    auto const previous
        = test::write_fixture_file(work.path(), "previous.json", game_manifest_file_text(f.old_manifest));
    auto const next
        = test::write_fixture_file(work.path(), "new.json", game_manifest_file_text(f.new_manifest));
    platform::ProcessSpec spec;
    spec.program = TERVAK_UPDATE_CRASHER;
    spec.arguments = { f.home.executable().string(), mode, std::to_string(kill_after), f.game_dir.string(),
        f.staging_dir.string(), previous.string(), next.string() };
    spec.output = platform::OutputHandling::capture;
    auto const ran = platform::system_process_runner().run(spec);
    EXPECT_TRUE(ran) << ran.error();
    if (!ran)
        return Outcome::failed;
    if (ran->status.signal == SIGKILL)
        return Outcome::killed;
    EXPECT_EQ(ran->status.code, 0) << ran->standard_error;
    return ran->status.code == 0 ? Outcome::finished : Outcome::failed;
}

// After the next command's recovery the game folder holds one version as a
// whole, its installed manifest names it, nothing looks like an installation
// left half-done, and what a cut-short removal of the discarded backup left
// goes with the next one, so that nothing of the update is left.
void expect_one_whole_version(UpdateFixture const& f, bool& saw_old, bool& saw_new)
{
    auto const recovered = recover_update_transaction();
    ASSERT_TRUE(recovered) << recovered.error();
    bool const is_old = f.holds_old_version();
    bool const is_new = f.holds_new_version();
    EXPECT_TRUE(is_old || is_new) << "a mix of versions";
    saw_old = saw_old || is_old;
    saw_new = saw_new || is_new;
    EXPECT_FALSE(fs::exists(core::update_transaction_path().value()));
    EXPECT_FALSE(fs::exists(f.backup_dir));
    // Only a staging folder that no commit has started on is an installation
    // left half-done.
    bool const staged = fs::exists(f.staging_dir);
    EXPECT_EQ(has_pending_update_staging(f.game_dir), staged);
    remove_discarded_backups(f.game_dir);
    if (staged) {
        std::vector<fs::path> left;
        for (auto const& entry : fs::directory_iterator(f.staging_dir.parent_path()))
            left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<fs::path> { f.staging_dir });
    } else {
        EXPECT_FALSE(fs::exists(f.game_dir / update_area_name));
    }
}

TEST(UpdateCrash, a_commit_killed_after_any_file_operation_is_recovered_to_one_whole_version)
{
    bool saw_old = false;
    bool saw_new = false;
    Outcome outcome = Outcome::killed;
    std::size_t k = 1;
    for (; outcome == Outcome::killed && k < 500; ++k) {
        SCOPED_TRACE("killed after operation " + std::to_string(k));
        UpdateFixture f;
        outcome = run_crasher(f, "commit", k);
        expect_one_whole_version(f, saw_old, saw_new);
        if (outcome == Outcome::finished) {
            EXPECT_TRUE(f.holds_new_version());
        }
    }
    EXPECT_EQ(outcome, Outcome::finished);
    EXPECT_GT(k, 20u);
    EXPECT_TRUE(saw_old);
    EXPECT_TRUE(saw_new);
}

// The commit is stopped in-process (a disk gone from operation `interrupted_at`
// on), which leaves what a crash there leaves; the recovery runs in the helper.
void kill_every_recovery_step(std::size_t interrupted_at, bool expect_new_version)
{
    Outcome outcome = Outcome::killed;
    for (std::size_t k = 1; outcome == Outcome::killed && k < 500; ++k) {
        SCOPED_TRACE("recovery killed after operation " + std::to_string(k));
        UpdateFixture f;
        test::interrupt_commit_at(f, interrupted_at);
        outcome = run_crasher(f, "recover", k);
        bool saw_old = false;
        bool saw_new = false;
        expect_one_whole_version(f, saw_old, saw_new);
        EXPECT_EQ(saw_new, expect_new_version);
    }
    EXPECT_EQ(outcome, Outcome::finished);
}

TEST(UpdateCrash, a_rollback_killed_after_any_file_operation_is_finished_by_the_next_recovery)
{
    kill_every_recovery_step(
        test::ordinal_of_last(test::clean_commit_journal(), test::ends_the_moves) + 1, false);
}

TEST(UpdateCrash, a_completion_killed_after_any_file_operation_is_finished_by_the_next_recovery)
{
    kill_every_recovery_step(
        test::ordinal_of_last(test::clean_commit_journal(), test::puts_a_record_in_place) + 1, true);
}

} // namespace
