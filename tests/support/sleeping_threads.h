#pragma once

#include <chrono>

namespace tervak::test {

// Waits until every other thread of this process sleeps (waits on a lock, a
// condition, a join or a time), seen so on two looks a few milliseconds
// apart; false once `limit` has passed. For a test whose thread must hold
// still until the code under test has gone as far as it goes without it: a
// thread that runs, or waits for a processor, is not asleep, and one held
// for a moment by a lock the looking thread took is awake by the second look.
bool wait_until_other_threads_sleep(std::chrono::milliseconds limit = std::chrono::seconds(60));

} // namespace tervak::test
