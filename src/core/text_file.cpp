/*
 * Reads a file whole through the given file system and refuses content that is not valid UTF-8.
 */
#include "core/text_file.h"

#include "base/utf8_validation.h"

namespace tervak::core {

Result<std::string> read_text_file(std::filesystem::path const& path, platform::FileSystem& files)
{
    auto text = TRY(files.read_file(path));
    if (!base::is_valid_utf8(text))
        return failure("stream did not contain valid UTF-8");
    return text;
}

} // namespace tervak::core
