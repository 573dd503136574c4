#include "game/directx_installer.h"

#include "core/data_folder.h"
#include "platform/writable_file.h"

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

constexpr std::string_view save_error = "Не удалось сохранить файл обновления: ";

// Streams the body of the installer into `temporary`, bounded by the
// source's size limit, so that a hostile or broken answer costs neither
// memory nor more disk than that. The file is made only once the status is
// known to be no refusal.
Result<void> download_installer(DirectxInstallerSource const& source, std::filesystem::path const& temporary)
{
    auto client = net::HttpClient::create(source.http_options);
    if (!client)
        return failure("Не удалось скачать файл: " + client.error());
    std::optional<net::HttpResponseHead> refused;
    std::optional<platform::WritableFile> file;
    std::optional<std::string> write_error;
    net::ResponseHandler handler;
    // A refused download stops before its error page is read.
    handler.on_head = [&](net::HttpResponseHead const& head) {
        if (head.status < 400 || head.status > 599)
            return net::ResponseFlow::proceed;
        refused = head;
        return net::ResponseFlow::stop;
    };
    handler.on_block = [&](std::span<std::byte const> block) {
        if (!file) {
            auto opened = platform::WritableFile::open(temporary, platform::WriteStart::truncate);
            if (!opened) {
                write_error = opened.error();
                return net::ResponseFlow::stop;
            }
            file = std::move(*opened);
        }
        if (auto written = file->write_all(block); !written) {
            write_error = written.error();
            return net::ResponseFlow::stop;
        }
        return net::ResponseFlow::proceed;
    };
    auto request = net::HttpRequest::get(source.cdn_base_url + std::string(directx_installer_url_path));
    request.body_limit = source.size_limit;
    auto const answered = client->send(request, handler);
    if (refused)
        return failure("Файл обновления недоступен: " + refused->status_error_text());
    if (write_error)
        return failure(std::string(save_error) + *write_error);
    if (!answered && answered.error().before_response())
        return failure("Не удалось скачать файл: " + answered.error().text);
    if (!answered)
        return failure("Не удалось прочитать файл обновления: " + answered.error().text);
    if (!file) {
        // An empty body still leaves a file, which the signature check refuses.
        file = TRY_WITH_PREFIX(
            save_error, platform::WritableFile::open(temporary, platform::WriteStart::truncate));
    }
    TRY_WITH_PREFIX(save_error, file->close());
    return {};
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
    if (auto made = files.create_private_directories(target.parent_path()); !made)
        return failure("Не удалось создать папку загрузки: " + made.error());
    auto temporary = target;
    temporary += ".partial";
    auto downloaded = download_installer(source, temporary);
    if (downloaded) {
        if (auto renamed = files.rename(temporary, target); !renamed)
            downloaded = failure(std::string(save_error) + renamed.error());
    }
    if (!downloaded)
        (void)files.remove_file(temporary);
    return downloaded;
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
