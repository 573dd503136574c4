#pragma once

#include "support/cdn_server.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace tervak::test {

// A test with its own local CDN serving a fresh fixture folder:
//
//     TEST_F(CdnTest, ...) {
//         fixture("/game/a.bin", patterned_bytes(1000));
//         cdn().set_fault("/game/a.bin", {.status_sequence = {503}});
//         ... fetch cdn().url("/game/a.bin") trusting cdn().ca_file() ...
//         EXPECT_EQ(cdn().requests_for("/game/a.bin").size(), 2u);
//     }
class CdnTest : public ::testing::Test {
protected:
    void SetUp() override;

    CdnServer& cdn() { return *m_cdn; }
    std::filesystem::path const& fixture_root() const { return m_root.path(); }

    // Writes a fixture file at the URL path `path` ("/a/b.bin"); answers its full path.
    std::filesystem::path fixture(std::string_view path, std::string_view bytes);

private:
    TemporaryFolder m_root { "tervak-cdn-root" };
    std::unique_ptr<CdnServer> m_cdn;
};

} // namespace tervak::test
