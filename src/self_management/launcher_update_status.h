#pragma once

#include "self_management/launcher_update_manifest.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::self_management {

// The answer of check_launcher_update and install_launcher_update: always the
// six keys, a missing value written as null. The installer's digest never
// reaches the page.
struct LauncherUpdateStatus {
    std::string current_version;
    std::optional<std::string> latest_version;
    bool update_available = false;
    std::optional<std::string> download_url;
    std::optional<std::string> notes;
    std::string message;

    bool operator==(LauncherUpdateStatus const&) const = default;
};

constexpr auto json_record(std::type_identity<LauncherUpdateStatus>)
{
    using namespace tervak::json;
    using S = LauncherUpdateStatus;
    return describe_record<S>("LauncherUpdateStatus", field("currentVersion", &S::current_version),
        field("latestVersion", &S::latest_version), field("updateAvailable", &S::update_available),
        field("downloadUrl", &S::download_url), field("notes", &S::notes), field("message", &S::message));
}

inline constexpr std::string_view update_checks_disabled_message = "Проверка обновлений отключена (debqa)";
inline constexpr std::string_view launcher_up_to_date_message = "Установлена актуальная версия лаунчера";
inline constexpr std::string_view launcher_update_started_message = "Обновление лаунчера запущено";

// The answer without a manifest: debug-QA mode with its update checks off.
LauncherUpdateStatus update_checks_disabled_status();

// The answer for a fetched manifest: whether it offers a version above the
// launcher's own, with "Доступна новая версия лаунчера <version>" or the
// up-to-date text.
LauncherUpdateStatus status_for_manifest(LauncherUpdateManifest const& manifest);

} // namespace tervak::self_management
