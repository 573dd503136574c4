#include "self_management/uninstaller/installation_removal.h"

#include "base/ascii_case.h"
#include "platform/environment.h"

#include <charconv>

namespace tervak::self_management {

namespace {

std::optional<int> process_id(std::string_view text)
{
    int id = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0)
        return std::nullopt;
    return id;
}

bool is_gone(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::not_found;
}

} // namespace

Result<RemovalRequest> removal_request_from_environment()
{
    auto const id = process_id(platform::environment_variable(uninstall_pid_variable).value_or(""));
    if (!id)
        return failure(std::string(uninstall_pid_variable) + " holds no process id");
    auto folder = platform::environment_path(uninstall_path_variable).value_or("");
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (!folder.is_absolute() || !base::equal_ignoring_ascii_case(folder.filename().string(), "tervak"))
        return failure(std::string(not_install_folder_text));
    return RemovalRequest { .launcher_id = *id, .install_dir = folder };
}

Result<void> remove_launcher_installation(RemovalRequest const& request, RemovalServices const& services)
{
    TRY(services.wait_for_launcher(request.launcher_id));
    auto& files = *services.files;
    std::string cause = "it is still there";
    for (int attempt = 0; attempt < services.attempts; ++attempt) {
        if (auto removed = files.remove_tree(request.install_dir); !removed)
            cause = removed.error();
        if (is_gone(files, request.install_dir)) {
            (void)services.registry->delete_key(uninstall_registry_key);
            return {};
        }
        if (attempt + 1 < services.attempts)
            services.sleep(std::chrono::seconds(1));
    }
    return failure("Unable to remove " + request.install_dir.string() + ": " + cause);
}

void remove_own_program(std::filesystem::path const& program, platform::FileSystem& files)
{
    (void)files.remove_file(program);
    (void)files.remove_folder(program.parent_path());
}

} // namespace tervak::self_management
