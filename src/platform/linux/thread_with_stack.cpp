/*
 * Runs work on a new thread with a stack of the chosen size and waits for its end, so the caller
 * sees an ordinary blocking call.
 */
#include "platform/thread_with_stack.h"

#include "platform/os_error.h"

#include <pthread.h>

namespace tervak::platform {

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work)
{
    pthread_attr_t attributes;
    if (int const error = ::pthread_attr_init(&attributes); error != 0)
        return failure(os_error_text(error));
    // A size the system does not accept skips the thread, and the check after the clean-up reports
    // it.
    int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread {};
    if (error == 0) {
        // The thread gets a pointer to the caller's own `work`, which outlives it because of the
        // join below.
        error = ::pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                (*static_cast<std::function<void()> const*>(argument))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&work));
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return failure(os_error_text(error));
    ::pthread_join(thread, nullptr);
    return {};
}

} // namespace tervak::platform
