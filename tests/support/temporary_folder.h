#pragma once

#include <filesystem>
#include <string_view>

namespace tervak::test {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "tervak-test");
    ~TemporaryFolder();
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace tervak::test
