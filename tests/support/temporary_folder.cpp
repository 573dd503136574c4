/*
 * Owns one uniquely named folder from construction to destruction and writes fixture files into
 * it.
 */
#include "support/temporary_folder.h"

#include "support/fixture_files.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tervak::test {

TemporaryFolder::TemporaryFolder(std::string_view prefix)
{
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real name.
    auto pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TemporaryFolder::write(std::string_view relative, std::string_view bytes) const
{
    return write_fixture_file(m_path, relative, bytes);
}

} // namespace tervak::test
