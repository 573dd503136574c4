#include "core/persisted_state.h"

#include "base/utf8_validation.h"
#include "json/read.h"
#include "json/write.h"

namespace tervak::core {

namespace {

// A record's texts come from the strict reader or from callers that got them
// from one, but a text that is not UTF-8 would be written replaced and so
// silently changed; refuse it instead.
bool holds_only_utf8_texts(nlohmann::ordered_json const& value)
{
    if (value.is_string())
        return base::is_valid_utf8(value.get_ref<std::string const&>());
    if (value.is_structured()) {
        for (auto const& element : value)
            if (!holds_only_utf8_texts(element))
                return false;
    }
    return true;
}

// The switches written only when they differ from their defaults.
void drop_keys_at_their_defaults(PersistedState const& state, nlohmann::ordered_json& object)
{
    if (!state.debqa_ignore_manifest_executable)
        object.erase("debqaIgnoreManifestExecutable");
    if (!state.debqa_check_updates)
        object.erase("debqaCheckUpdates");
    if (state.oauth_environment == OAuthEnvironment::Stage4)
        object.erase("oauthEnvironment");
    if (!state.oauth_environment_selected)
        object.erase("oauthEnvironmentSelected");
    if (state.game_source == GameSource::Release)
        object.erase("gameSource");
}

} // namespace

Result<PersistedState> parse_persisted_state(std::string_view text)
{
    return json::parse_document<PersistedState>(text, json::Input::Text);
}

Result<std::string> persisted_state_file_text(PersistedState const& prepared)
{
    auto object = TRY(json::write_value(prepared));
    drop_keys_at_their_defaults(prepared, object);
    if (!holds_only_utf8_texts(object))
        return failure("text contains invalid UTF-8 characters");
    return json::to_pretty(object);
}

} // namespace tervak::core
