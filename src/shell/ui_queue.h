#pragma once

#include <functional>

namespace tervak::shell {

// The one way onto the UI thread. Tasks run there one at a time in the order
// they were posted, from whichever threads posted them, so a command's last
// progress event, posted before its answer, reaches the page first.
class UiQueue {
public:
    virtual ~UiQueue() = default;
    // Safe from any thread; never waits for the UI thread.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace tervak::shell
