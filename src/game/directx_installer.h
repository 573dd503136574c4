#pragma once

#include "base/result.h"
#include "net/http_client.h"
#include "platform/code_signature.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The DirectX web installer that the components phase keeps in the data
// folder: fetched once from the content network, checked before every run.
namespace tervak::game {

// Below the content network's base address.
inline constexpr std::string_view directx_installer_url_path = "/launcher/redist/dxwebsetup.exe";

// Where the installer comes from: the network's base address (a setting;
// tests point it at the local CDN) and the client settings.
struct DirectxInstallerSource {
    std::string cdn_base_url;
    net::HttpClientOptions http_options {};
    // The web installer is well under 2 MiB; anything this large is not it.
    std::uint64_t size_limit = 64 * 1024 * 1024;
};

// "downloads/dxwebsetup.exe" in the launcher data folder; fails as launcher_data_dir.
Result<std::filesystem::path> directx_installer_path();

// Downloads the installer to `target` unless a regular file is already
// there. The bytes are streamed to a temporary file beside it that is then
// renamed, so `target` never holds half a download; a body larger than the
// source's size limit is refused. Fails with
// "Не удалось создать папку загрузки: <error>", "Не удалось скачать файл:
// <error>", "Файл обновления недоступен: <status error>", "Не удалось
// прочитать файл обновления: <error>" or "Не удалось сохранить файл
// обновления: <error>".
Result<void> ensure_directx_installer(std::filesystem::path const& target,
    DirectxInstallerSource const& source, platform::FileSystem& files = platform::system_file_system());

// Lets the installer run only when it is Microsoft's: a file that fails the
// check is deleted, so the next run fetches it afresh. Fails with
// "Установщик DirectX End-User Runtime не прошёл проверку подписи Microsoft: <reason>".
Result<void> check_directx_installer_signature(std::filesystem::path const& installer,
    platform::SignatureVerifier const& verifier = platform::system_signature_verifier(),
    platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
