#include "json/write.h"

#include "base/utf8_validation.h"

namespace tervak::json {

// Every text a record holds was checked to be UTF-8 on the way in, so the
// replacing handler never fires in practice; it keeps the writer from throwing.
std::string to_pretty(nlohmann::ordered_json const& value)
{
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact(nlohmann::ordered_json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

JsonText to_json_text(nlohmann::ordered_json const& value) { return JsonText(to_compact(value)); }

Result<nlohmann::ordered_json> write_value(std::string const& value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(bool value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(std::uint8_t value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(std::uint32_t value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(std::uint64_t value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(double value) { return nlohmann::ordered_json(value); }
Result<nlohmann::ordered_json> write_value(nlohmann::ordered_json const& value) { return value; }

Result<nlohmann::ordered_json> write_value(std::filesystem::path const& value)
{
    auto const& text = value.native();
    if (!base::is_valid_utf8(text))
        return failure("path contains invalid UTF-8 characters");
    return nlohmann::ordered_json(text);
}

} // namespace tervak::json
