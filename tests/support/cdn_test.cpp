/*
 * Starts a CDN server for each test over its temporary root and writes fixtures there.
 */
#include "support/cdn_test.h"

#include "support/fixture_files.h"

namespace tervak::test {

void CdnTest::SetUp()
{
    auto server = CdnServer::start(m_root.path());
    ASSERT_TRUE(server.has_value()) << server.error();
    m_cdn = std::move(*server);
}

std::filesystem::path CdnTest::fixture(std::string_view path, std::string_view bytes)
{
    // Joining a root with an absolute path would discard the root.
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return write_fixture_file(m_root.path(), path, bytes);
}

} // namespace tervak::test
