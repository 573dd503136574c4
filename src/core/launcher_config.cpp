#include "core/launcher_config.h"

#include "core/json/read.h"
#include "core/text_trim.h"

namespace tervak::core {

Result<LauncherConfig> parse_launcher_config_text(std::string_view text)
{
    return json::parse_document<LauncherConfig>(text, json::Input::Text);
}

std::optional<std::string> given_value(std::optional<std::string> const& value)
{
    if (!value || is_blank(*value))
        return std::nullopt;
    return value;
}

} // namespace tervak::core
