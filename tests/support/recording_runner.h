#pragma once

#include "platform/process.h"

#include <cstddef>
#include <map>
#include <vector>

namespace tervak::test {

// Keeps every program it is asked to run. The answer of a run is scripted by
// its number (from 0); an unscripted run goes to `delegate` when there is one
// and otherwise ends with exit code 0 and no output. Starting without waiting
// is not scripted.
class RecordingRunner final : public platform::ProcessRunner {
public:
    explicit RecordingRunner(platform::ProcessRunner* delegate = nullptr)
        : m_delegate(delegate)
    {
    }

    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const& spec) override
    {
        runs.push_back(spec);
        return failure("not scripted");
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
