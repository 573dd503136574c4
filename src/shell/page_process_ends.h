#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace tervak::shell {

enum class AfterPageEnd {
    // Load the page again: the window shows it anew, as at a start.
    load_again,
    // The page keeps ending: loading it again would only show a window
    // that comes and goes, so the window says so instead.
    give_up,
};

// Counts the ends of the page's web process (a crash, the memory limit), so
// that a page that ends now and then comes back at once, while one that
// ends again and again under every load is not loaded for good.
class PageProcessEnds {
public:
    using Clock = std::chrono::steady_clock;

    // This many ends within `window_length` give up.
    static constexpr std::size_t ends_to_give_up = 3;
    static constexpr std::chrono::seconds window_length { 60 };

    // Notes an end at `now` and answers what follows it.
    AfterPageEnd note_end(Clock::time_point now);

private:
    // The times of the last ends, oldest first; `m_count` of them hold one.
    std::array<Clock::time_point, ends_to_give_up> m_ends {};
    std::size_t m_count = 0;
};

} // namespace tervak::shell
