/*
 * Checks which global flags the pause, cancel and skip commands change: a toggle answers the new
 * pause state, and a cancel also lifts a pause.
 */
#include "game/download_control.h"
#include "game/download_flags.h"

#include <gtest/gtest.h>

using namespace tervak::game;

namespace {

class DownloadControl : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The flags outlive a test, so they are cleared on both sides: before, of what earlier tests
    // left, and after, for those that follow.
    static void reset()
    {
        DOWNLOAD_CANCELLED = false;
        DOWNLOAD_PAUSED = false;
        SKIP_COMPONENTS_REQUESTED = false;
    }
};

TEST_F(DownloadControl, toggling_twice_pauses_then_resumes)
{
    EXPECT_TRUE(toggle_game_download_pause());
    EXPECT_TRUE(DOWNLOAD_PAUSED);
    EXPECT_FALSE(toggle_game_download_pause());
    EXPECT_FALSE(DOWNLOAD_PAUSED);
}

TEST_F(DownloadControl, cancel_sets_the_cancel_flag_and_lifts_a_pause)
{
    toggle_game_download_pause();
    cancel_game_download();
    EXPECT_TRUE(DOWNLOAD_CANCELLED);
    EXPECT_FALSE(DOWNLOAD_PAUSED);
    EXPECT_FALSE(SKIP_COMPONENTS_REQUESTED);
}

TEST_F(DownloadControl, skip_sets_only_its_own_flag)
{
    skip_component_installation();
    EXPECT_TRUE(SKIP_COMPONENTS_REQUESTED);
    EXPECT_FALSE(DOWNLOAD_CANCELLED);
    EXPECT_FALSE(DOWNLOAD_PAUSED);
}

} // namespace
