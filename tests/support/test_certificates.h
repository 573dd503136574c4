#pragma once

#include <filesystem>

namespace tervak::test {

// The certificates of the local test CDN, made with openssl by
// cdn_server.py on first use. The test processes of one build share them
// through a cache folder in the build tree.
struct TestCertificates {
    std::filesystem::path ca_file; // the test CA that signed the server certificate
    std::filesystem::path other_ca_file; // an unrelated CA: trusting only it refuses the server
    std::filesystem::path server_certificate; // for 127.0.0.1 and localhost
    std::filesystem::path server_key;
};

// Throws when openssl fails.
TestCertificates const& test_certificates();

} // namespace tervak::test
