#include "game/directx_installer.h"

#include "core/data_folder.h"
#include "platform/file_operations.h"

#include <optional>
#include <span>
#include <utility>

namespace tervak::game {

namespace {

bool is_regular_file(std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::regular;
}

// The whole body of the installer, or the failure text of its request.
Result<std::string> fetch_installer_bytes(DirectxInstallerSource const& source)
{
    auto client = net::HttpClient::create(source.http_options);
    if (!client)
        return failure("Не удалось скачать файл: " + client.error());
    std::optional<net::HttpResponseHead> refused;
    std::string body;
    net::ResponseHandler handler;
    // A refused download stops before its error page is read.
    handler.on_head = [&](net::HttpResponseHead const& head) {
        if (head.status < 400 || head.status > 599)
            return net::ResponseFlow::proceed;
        refused = head;
        return net::ResponseFlow::stop;
    };
    handler.on_block = [&](std::span<std::byte const> block) {
        body.append(reinterpret_cast<char const*>(block.data()), block.size());
        return net::ResponseFlow::proceed;
    };
    auto const answered = client->send(
        net::HttpRequest::get(source.cdn_base_url + std::string(directx_installer_url_path)), handler);
    if (refused)
        return failure("Файл обновления недоступен: " + refused->status_error_text());
    if (!answered && answered.error().before_response())
        return failure("Не удалось скачать файл: " + answered.error().text);
    if (!answered)
        return failure("Не удалось прочитать файл обновления: " + answered.error().text);
    return body;
}

} // namespace

Result<std::filesystem::path> directx_installer_path()
{
    return TRY(core::launcher_data_dir()) / "downloads" / "dxwebsetup.exe";
}

Result<void> ensure_directx_installer(
    std::filesystem::path const& target, DirectxInstallerSource const& source, platform::FileSystem& files)
{
    if (is_regular_file(target, files))
        return {};
    if (auto made = files.create_directories(target.parent_path()); !made)
        return failure("Не удалось создать папку загрузки: " + made.error());
    auto const bytes = TRY(fetch_installer_bytes(source));
    auto temporary = target;
    temporary += ".partial";
    auto written = platform::replace_file_atomically(files, target, temporary, bytes);
    if (!written) {
        (void)files.remove_file(temporary);
        return failure("Не удалось сохранить файл обновления: " + written.error().text);
    }
    return {};
}

Result<void> check_directx_installer_signature(std::filesystem::path const& installer,
    platform::SignatureVerifier const& verifier, platform::FileSystem& files)
{
    auto verified = verifier.verify_microsoft_signature(installer);
    if (verified)
        return {};
    // Whether or not the removal works, the file is not run.
    (void)files.remove_file(installer);
    return failure(
        "Установщик DirectX End-User Runtime не прошёл проверку подписи Microsoft: " + verified.error());
}

} // namespace tervak::game
