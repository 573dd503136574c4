#pragma once

#include "commands/command_context.h"
#include "commands/invocation.h"

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tervak::commands {

enum class CommandKind {
    // Runs its wrapper at once on the calling thread.
    Short,
    // Runs as a task and answers when it ends.
    Long,
};

// A command's wrapper: decodes the arguments, calls the body, encodes its result.
using CommandWrapper = std::function<CommandAnswer(nlohmann::ordered_json const& arguments)>;

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandWrapper wrapper;
};

// The page's 35 command names with their kinds and wrappers, in one place.
class CommandTable {
public:
    explicit CommandTable(CommandContext& context);

    std::span<CommandEntry const> entries() const { return m_entries; }
    // The entry whose name is exactly `name` (same bytes, no trimming, no aliases).
    CommandEntry const* find(std::string_view name) const;

private:
    std::vector<CommandEntry> m_entries;
};

} // namespace tervak::commands
