#pragma once

#include "platform/process.h"

#include <cstddef>
#include <map>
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

// Keeps every program it is asked to start or run, in order. Every start
// answers a StartedChild. The answer of a run is scripted by its place in
// `runs` (from 0); an unscripted run goes to `delegate` when there is one and
// otherwise ends with exit code 0 and no output.
class RecordingRunner final : public platform::ProcessRunner {
public:
    explicit RecordingRunner(platform::ProcessRunner* delegate = nullptr)
        : m_delegate(delegate)
    {
    }

    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const& spec) override
    {
        runs.push_back(spec);
        return std::make_unique<StartedChild>();
    }

    Result<platform::ProcessOutput> run(platform::ProcessSpec const& spec) override
    {
        runs.push_back(spec);
        if (auto const scripted = answers.find(runs.size() - 1); scripted != answers.end())
            return scripted->second;
        if (m_delegate != nullptr)
            return m_delegate->run(spec);
        return platform::ProcessOutput { platform::ExitStatus { 0, std::nullopt }, {}, {} };
    }

    std::map<std::size_t, Result<platform::ProcessOutput>> answers;
    std::vector<platform::ProcessSpec> runs;

private:
    platform::ProcessRunner* m_delegate;
};

inline platform::ProcessOutput exited_with(int code, std::string output = {})
{
    return platform::ProcessOutput { platform::ExitStatus { code, std::nullopt }, std::move(output), {} };
}

} // namespace tervak::test
