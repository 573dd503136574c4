/*
 * Reuses or writes the tool's file on disk, then keeps that outcome, success or failure, in a
 * once-only cell.
 */
#include "patches/xdelta3_tool.h"

#include "game/file_integrity.h"
#include "platform/file_system.h"
#include "platform/tool_folder.h"

namespace tervak::patches {

Result<std::filesystem::path> ensure_xdelta3_tool(ToolProgram const& program)
{
    auto const folder = TRY(program.folder());
    auto const path = folder / xdelta3_tool_file_name;
    // Links are not followed, so a link at this name fails the regular-file test even when it
    // leads to a matching program.
    auto const present = platform::system_file_system().status(path, platform::LinkHandling::no_follow);
    if (present && present->type == platform::FileType::regular
        && game::verify_file_sha256(path, program.sha256))
        return path;
    TRY(platform::write_tool_program(path, program.bytes));
    return path;
}

Xdelta3ToolCell::Xdelta3ToolCell(std::function<ToolProgram()> program)
    : m_program(std::move(program))
{
}

Result<std::filesystem::path> Xdelta3ToolCell::get()
{
    // If m_program throws, the flag stays unset and the next call tries again.
    std::call_once(m_provided, [this] { m_outcome = ensure_xdelta3_tool(m_program()); });
    return *m_outcome;
}

Xdelta3ToolCell XDELTA3_TOOL { embedded_xdelta3_tool };

} // namespace tervak::patches
