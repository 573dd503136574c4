#pragma once

#include "platform/process.h"

#include <memory>
#include <optional>
#include <vector>

namespace tervak::test {

// A child that runs until it is waited for, when it ends with exit code 0.
class StartedChild final : public platform::ChildProcess {
public:
    int id() const override { return 1; }
    Result<std::optional<platform::ExitStatus>> try_wait() override
    {
        return std::optional<platform::ExitStatus> {};
    }
    Result<platform::ExitStatus> wait() override { return platform::ExitStatus { 0, std::nullopt }; }
    Result<void> kill() override { return {}; }
};

// Keeps what it would have started or run, in order: every start answers a
// StartedChild, every run exit code 0 without output.
class StartingRunner final : public platform::ProcessRunner {
public:
    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const& spec) override
    {
        started.push_back(spec);
        return std::make_unique<StartedChild>();
    }
    Result<platform::ProcessOutput> run(platform::ProcessSpec const& spec) override
    {
        started.push_back(spec);
        return platform::ProcessOutput {};
    }

    std::vector<platform::ProcessSpec> started;
};

} // namespace tervak::test
