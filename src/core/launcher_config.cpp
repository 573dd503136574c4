/*
 * Loads the optional server configuration and decides which of its texts count as given. Each load
 * goes from folder to file text to parsed record, and the first step that fails ends it with none.
 */
#include "core/launcher_config.h"

#include "core/data_folder.h"
#include "core/text_file.h"
#include "core/text_trim.h"
#include "json/read.h"

namespace tervak::core {

Result<LauncherConfig> parse_launcher_config_text(std::string_view text)
{
    return json::parse_document<LauncherConfig>(text, json::Input::Text);
}

std::optional<LauncherConfig> load_launcher_config()
{
    auto const data_dir = launcher_data_dir();
    if (!data_dir)
        return std::nullopt;
    auto const text = read_text_file(*data_dir / launcher_config_file_name);
    if (!text)
        return std::nullopt;
    auto config = parse_launcher_config_text(*text);
    if (!config)
        return std::nullopt;
    return std::move(*config);
}

std::optional<std::string> given_value(std::optional<std::string> const& value)
{
    // Both none and a text such as "  " give none, while " x " comes back with its spaces.
    if (!value || is_blank(*value))
        return std::nullopt;
    return value;
}

} // namespace tervak::core
