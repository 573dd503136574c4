#pragma once

#include "base/result.h"

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <utility>

namespace tervak::patches {

// The text of a job that did not end normally: the exception's own text, or
// a fixed one for an exception that carries none.
std::string job_failure_text(std::exception_ptr const& failure);

// Runs the long file work of a patch step (the plan, the extraction) on a
// thread of its own and waits for it, so the job owns what it reads and the
// caller's task stays free of it. The job's own failure text is answered
// unchanged; a job that cannot start or ends by an exception fails with
// `job_failure_prefix` followed by `job_failure_text`.
template<class T>
Result<T> run_blocking_job(std::string_view job_failure_prefix, std::move_only_function<Result<T>()> job)
{
    try {
        return std::async(std::launch::async, std::move(job)).get();
    } catch (...) {
        return failure(std::string(job_failure_prefix) + job_failure_text(std::current_exception()));
    }
}

} // namespace tervak::patches
