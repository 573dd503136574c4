#pragma once

#include "base/result.h"
#include "platform/linux/registry_document.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// What the desktop makes of the registry: the keys that Windows reads to
// start programs become the desktop's own entries for the same purposes.
//   Software\Classes\<scheme> with "URL Protocol" and shell\open\command
//       -> an application entry for x-scheme-handler/<scheme>, and the
//          default for that type in mimeapps.list;
//   REG_SZ values of Software\Microsoft\Windows\CurrentVersion\Run
//       -> autostart entries;
//   Software\Microsoft\Windows\CurrentVersion\Uninstall\<name> with
//   DisplayName and UninstallString
//       -> an application entry with an uninstall action.
namespace tervak::platform::linux_backend {

struct ProjectionFolders {
    std::filesystem::path applications; // $XDG_DATA_HOME/applications
    std::filesystem::path autostart; // $XDG_CONFIG_HOME/autostart
    std::filesystem::path mimeapps_list; // $XDG_CONFIG_HOME/mimeapps.list
};

struct ProjectedFile {
    std::filesystem::path path;
    std::string text;
    mode_t mode = 0644;

    bool operator==(ProjectedFile const&) const = default;
};

struct SchemeDefault {
    std::string mime_type;
    std::string desktop_id;

    bool operator==(SchemeDefault const&) const = default;
};

struct DesktopProjection {
    std::vector<ProjectedFile> files;
    std::vector<SchemeDefault> defaults;
};

// The entries that `document` asks for. Fails with the registry's "(0x00000057)"
// text when a command there cannot be written into a desktop entry (a line
// break, text that is not UTF-8), so that such a value is refused before it
// is stored.
Result<DesktopProjection> project_registry(
    RegistryDocument const& document, ProjectionFolders const& folders);

// Brings the desktop from `before` to `after`: entries that are no longer
// asked for go, the others are written where they differ from the files on
// disk. Fails with the registry's text for the system's error.
Result<void> apply_projection(
    DesktopProjection const& before, DesktopProjection const& after, ProjectionFolders const& folders);

} // namespace tervak::platform::linux_backend
