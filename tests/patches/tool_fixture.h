#pragma once

#include "patches/xdelta3_tool.h"
#include "support/temporary_launcher_home.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The patch tool in tests: the project's scripted stand-in or Debian's real
// xdelta3, each provided into a folder of the test's own.
namespace tervak::test {

// A program whose bytes are read from `program_file` now and kept for the
// program's lifetime, bound for `folder`.
class ToolFile {
public:
    ToolFile(std::filesystem::path const& program_file, std::filesystem::path folder);

    // The program as ensure_xdelta3_tool takes it.
    patches::ToolProgram program() const;
    std::string const& bytes() const { return m_bytes; }
    std::filesystem::path const& folder() const { return m_folder; }
    // Where ensure_xdelta3_tool puts it.
    std::filesystem::path tool_path() const { return m_folder / patches::xdelta3_tool_file_name; }

private:
    std::string m_bytes;
    std::filesystem::path m_folder;
};

// The fake tool's script, set for as long as it lives (see fake_xdelta3.cpp).
class FakeToolScript {
public:
    FakeToolScript(
        std::string const& mode, std::filesystem::path const& content, std::filesystem::path const& log);

private:
    tervak::test::ScopedEnvironment m_environment;
};

// The lines of a text (a tool's log, captured standard error), without their ends.
std::vector<std::string> lines_of(std::string const& text);

// `xdelta3 -e -s <base> <target> <delta>` with the real tool. Throws when it fails.
void make_delta(std::filesystem::path const& base, std::filesystem::path const& target,
    std::filesystem::path const& delta);

} // namespace tervak::test
