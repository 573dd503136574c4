#pragma once

// A launcher home with a state store over a file system that a test can make
// fail, and helpers to write, read and inspect its state.json.

#include "core/encrypted_auth_data.h"
#include "core/persisted_state_store.h"
#include "core/secret_protection.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace state_test {

using tervak::test::read_whole_file;

inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    tervak::test::write_fixture_file(path.parent_path(), path.filename().string(), text);
}

// A protected text made the way the launcher makes them, for files written by hand.
inline std::string protect(std::string const& clear)
{
    auto text = tervak::core::protect_text(clear);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

inline std::string protect_credentials(std::optional<std::string> yandex_id, std::optional<std::string> token)
{
    auto text = tervak::core::protect_auth_data({ std::move(yandex_id), std::move(token) });
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

// What the protected keys of a written state.json hold in clear.
struct ClearValues {
    std::optional<tervak::core::EncryptedAuthData> credentials;
    std::optional<std::string> manifest_url;
    std::optional<std::string> custom_manifest_url;
};

class StateFileTest : public testing::Test {
protected:
    std::filesystem::path state_path() const { return home.data_dir() / "state.json"; }
    std::filesystem::path token_path() const { return home.data_dir() / "auth-token"; }
    void write_state(std::string const& text) const { write_text(state_path(), text); }
    std::string read_state() const { return read_whole_file(state_path()); }

    // The file with each protected value checked (the prefix, lowercase
    // digits, a value that decrypts) and replaced by "<protected>", so that
    // it compares with a fixed text.
    std::string masked_state(ClearValues* clear = nullptr) const
    {
        auto text = read_state();
        auto const document = nlohmann::ordered_json::parse(text);
        ClearValues found;
        for (auto const* key : { "encryptedAuth", "encryptedManifestUrl", "encryptedCustomManifestUrl" }) {
            if (!document.contains(key) || !document[key].is_string())
                continue;
            auto const value = document[key].get<std::string>();
            EXPECT_TRUE(value.starts_with("dpapi-v1:")) << value;
            EXPECT_EQ(value.find_first_not_of("0123456789abcdef", 9), std::string::npos) << value;
            if (std::string_view(key) == "encryptedAuth") {
                auto credentials = tervak::core::unprotect_auth_data(value);
                EXPECT_TRUE(credentials.has_value()) << credentials.error();
                found.credentials = credentials.value_or(tervak::core::EncryptedAuthData {});
            } else {
                auto clear_text = tervak::core::unprotect_text(value);
                EXPECT_TRUE(clear_text.has_value()) << clear_text.error();
                (std::string_view(key) == "encryptedManifestUrl" ? found.manifest_url
                                                                 : found.custom_manifest_url)
                    = clear_text.value_or("");
            }
            text.replace(text.find(value), value.size(), "<protected>");
        }
        if (clear)
            *clear = found;
        return text;
    }

    tervak::test::TemporaryLauncherHome home;
    tervak::platform::FaultInjectingFileSystem files;
    tervak::core::PersistedStateStore store { files };
};

} // namespace state_test
