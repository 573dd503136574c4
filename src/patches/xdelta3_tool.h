#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The VCDIFF decoder the launcher carries among its own data and writes out
// before its first patch of a process.
namespace tervak::patches {

inline constexpr std::string_view xdelta3_tool_file_name = "xdelta3-3.2.0.exe";

// A program to provide: its bytes, their SHA-256 (64 lower-case hexadecimal
// digits) and the folder it goes to.
struct ToolProgram {
    std::span<std::byte const> bytes {};
    std::string sha256 {};
    // The folder to write it to, made when missing; its failure text is the
    // provision's failure.
    std::function<Result<std::filesystem::path>()> folder {};
};

// The xdelta3 executable built into the launcher, its digest computed when
// the launcher was built, bound for the platform's tool folder.
ToolProgram embedded_xdelta3_tool();

// The path of a usable copy of `program` named xdelta3_tool_file_name in its
// folder: a regular file there whose SHA-256 is the program's is taken as it
// is; anything else is written over with the program's bytes. Fails with the
// system's error text alone (the folder's, or the write's: a folder in the
// file's place is "Is a directory (os error 21)").
Result<std::filesystem::path> ensure_xdelta3_tool(ToolProgram const& program);

// A cell set once by ensure_xdelta3_tool, the first time a patch needs the
// tool, and never changed afterwards: a tool that could not be provided fails
// every later patch of the process with the same text. Concurrent first users
// wait for the one provision and all read its result.
class Xdelta3ToolCell {
public:
    explicit Xdelta3ToolCell(std::function<ToolProgram()> program);

    Result<std::filesystem::path> get();

private:
    std::function<ToolProgram()> m_program;
    std::once_flag m_provided;
    std::optional<Result<std::filesystem::path>> m_outcome;
};

// The process's tool, for the embedded program.
extern Xdelta3ToolCell XDELTA3_TOOL;

} // namespace tervak::patches
