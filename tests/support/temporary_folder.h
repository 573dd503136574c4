#pragma once

#include <filesystem>
#include <string>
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

    // Writes `bytes` to `relative` in the folder, making the folders on the
    // way; answers its full path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace tervak::test
