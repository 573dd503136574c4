#pragma once

// The page's three short commands that steer running file work. They only
// change the process-wide flags that the work polls, whatever runs or not; a
// request made while nothing runs is cleared when the next run starts.
namespace tervak::game {

// Sets DOWNLOAD_CANCELLED, then clears DOWNLOAD_PAUSED, so that a paused gate
// wakes up and ends with the cancellation text. Answers null to the page.
void cancel_game_download();

// Flips DOWNLOAD_PAUSED and answers the new value (true: now paused).
bool toggle_game_download_pause();

// Sets SKIP_COMPONENTS_REQUESTED; only a components stage that waits for an
// installer responds. Answers null to the page.
void skip_component_installation();

} // namespace tervak::game
