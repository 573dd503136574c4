/*
 * Gives patch tests a tool program to install, either from a scripted fake or from the real
 * xdelta3, and sets the variables that steer the fake. Real deltas are encoded by running xdelta3
 * itself.
 */
#include "patches/tool_fixture.h"

#include "core/sha256_hex.h"
#include "support/fixture_files.h"
#include "support/test_process.h"

#include <sstream>
#include <stdexcept>

namespace tervak::test {

ToolFile::ToolFile(std::filesystem::path const& program_file, std::filesystem::path folder)
    : m_bytes(read_whole_file(program_file))
    , m_folder(std::move(folder))
{
}

patches::ToolProgram ToolFile::program() const
{
    // The bytes are a view into m_bytes, so the ToolFile must outlive the program it returns. The
    // folder function holds its own copy of the path and creates the folder only when called.
    return patches::ToolProgram {
        .bytes = std::as_bytes(std::span(m_bytes.data(), m_bytes.size())),
        .sha256 = core::sha256_hex(m_bytes),
        .folder = [folder = m_folder]() -> Result<std::filesystem::path> {
            std::filesystem::create_directories(folder);
            return folder;
        },
    };
}

FakeToolScript::FakeToolScript(
    std::string const& mode, std::filesystem::path const& content, std::filesystem::path const& log)
{
    m_environment.set("FAKE_XDELTA3_MODE", mode);
    m_environment.set("FAKE_XDELTA3_CONTENT", content.string());
    m_environment.set("FAKE_XDELTA3_LOG", log.string());
}

std::vector<std::string> lines_of(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    // A final line end adds no empty line, but empty lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void make_delta(std::filesystem::path const& base, std::filesystem::path const& target,
    std::filesystem::path const& delta)
{
    auto const log = delta.string() + ".log";
    int const status = run_program(
        { TERVAK_REAL_XDELTA3, "-e", "-f", "-s", base.string(), target.string(), delta.string() }, log);
    if (status != 0)
        throw std::runtime_error("xdelta3 -e failed for " + target.string() + ": " + read_whole_file(log));
}

} // namespace tervak::test
