/*
 * Makes the test CDN's certificates once and shares them between test processes through a cache
 * folder. A complete cache is answered without locking; otherwise a process takes an exclusive
 * file lock, looks again, and builds only if files are still absent.
 */
#include "support/test_certificates.h"

#include "support/test_process.h"

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tervak::test {

namespace {

TestCertificates certificates_in(std::filesystem::path const& folder)
{
    return { folder / "ca.pem", folder / "other-ca.pem", folder / "server.pem", folder / "server.key" };
}

bool complete(TestCertificates const& certificates)
{
    return std::filesystem::exists(certificates.ca_file)
        && std::filesystem::exists(certificates.other_ca_file)
        && std::filesystem::exists(certificates.server_certificate)
        && std::filesystem::exists(certificates.server_key);
}

// Test processes run in parallel: the first one makes the certificates under
// a lock, in a folder of its own that is renamed into place when complete.
TestCertificates make_or_reuse()
{
    std::filesystem::path const cache = TERVAK_TEST_CERTIFICATE_CACHE;
    auto const certificates = certificates_in(cache);
    if (complete(certificates))
        return certificates;
    std::filesystem::create_directories(cache.parent_path());
    auto const lock_path = cache.string() + ".lock";
    // The lock file sits beside the cache, since the cache folder itself is removed and replaced.
    // O_CLOEXEC keeps the script from inheriting the descriptor and with it the lock.
    int const lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + lock_path);
    // Another process may have finished the certificates while this one waited for the lock.
    if (!complete(certificates)) {
        auto const building = std::filesystem::path(cache.string() + ".building-" + std::to_string(getpid()));
        std::filesystem::remove_all(building);
        // An incomplete cache must go first, as renaming onto a non-empty folder fails.
        std::filesystem::remove_all(cache);
        std::filesystem::create_directories(building);
        int const status
            = run_program({ TERVAK_PYTHON, TERVAK_CDN_SERVER_SCRIPT, "make-certs", building.string() },
                building / "make-certs.log");
        if (status != 0) {
            close(lock);
            throw std::runtime_error(
                "openssl could not make the test certificates, see " + building.string());
        }
        std::filesystem::rename(building, cache);
    }
    close(lock);
    return certificates;
}

} // namespace

TestCertificates const& test_certificates()
{
    // Made once per process; if that throws, the static stays uninitialised and the next call
    // tries again.
    static TestCertificates const certificates = make_or_reuse();
    return certificates;
}

} // namespace tervak::test
