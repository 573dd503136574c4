#pragma once

#include "json/read.h"
#include "json/write.h"

#include <optional>
#include <string>
#include <vector>

// Small records that exercise every field kind of the record layer.
namespace sample {

enum class CloseAction {
    MinimizeToTray,
    Exit,
};

constexpr auto json_enum(std::type_identity<CloseAction>)
{
    return tervak::json::describe_enum<CloseAction>(
        std::pair { CloseAction::MinimizeToTray, "minimize-to-tray" },
        std::pair { CloseAction::Exit, "exit" });
}

enum class Operation {
    Added,
    Changed,
    Deleted,
    Unchanged,
};

constexpr auto json_enum(std::type_identity<Operation>)
{
    return tervak::json::describe_enum<Operation>(std::pair { Operation::Added, "added" },
        std::pair { Operation::Changed, "changed" }, std::pair { Operation::Deleted, "deleted" },
        std::pair { Operation::Unchanged, "unchanged" });
}

struct File {
    std::string path;
    std::uint64_t size = 0;
    std::optional<std::string> url {};
    std::uint32_t chunk_size = 7;

    bool operator==(File const&) const = default;
};

constexpr auto json_record(std::type_identity<File>)
{
    using namespace tervak::json;
    return describe_record<File>("File", field("path", &File::path), field("size", &File::size),
        field("url", &File::url, Presence::Required, WriteRule::OmitWhenNone),
        field("chunkSize", &File::chunk_size, Presence::Defaulted));
}

struct Document {
    std::uint32_t schema_version = 0;
    std::string name;
    std::optional<std::string> note;
    bool flag = false;
    std::vector<File> files {};
    std::optional<CloseAction> action {};
    std::uint8_t percent = 0;
    std::optional<Operation> operation {};
    std::optional<std::string> legacy {};

    bool operator==(Document const&) const = default;
};

constexpr auto json_record(std::type_identity<Document>)
{
    using namespace tervak::json;
    return describe_record<Document>("Document", field("schemaVersion", &Document::schema_version),
        field("name", &Document::name), field("note", &Document::note),
        field("flag", &Document::flag, Presence::Defaulted), field("files", &Document::files),
        field("action", &Document::action, Presence::Defaulted),
        field("percent", &Document::percent, Presence::Defaulted),
        field("operation", &Document::operation, Presence::Defaulted),
        field("legacy", &Document::legacy, Presence::Defaulted, WriteRule::Never));
}

} // namespace sample
