/*
 * Rethrows the stored exception to read its text by type, so the pointer passed in must not be
 * null.
 */
#include "patches/blocking_job.h"

#include <stdexcept>

namespace tervak::patches {

std::string job_failure_text(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        return std::string("job ended by an exception: ") + error.what();
    } catch (...) {
        return "job ended by an unknown exception";
    }
}

} // namespace tervak::patches
