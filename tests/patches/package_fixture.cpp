#include "patches/package_fixture.h"

#include "support/fixture_files.h"
#include "support/test_process.h"

#include <algorithm>
#include <stdexcept>

namespace tervak::test {

namespace {

std::filesystem::path write_sources(std::filesystem::path const& folder, PackageFiles const& files)
{
    auto const source = folder / "source";
    std::filesystem::create_directories(source);
    for (auto const& [name, bytes] : files) {
        if (name.ends_with('/'))
            std::filesystem::create_directories(source / name);
        else
            tervak::test::write_fixture_file(source, name, bytes);
    }
    return source;
}

void run_or_throw(std::vector<std::string> const& arguments, std::filesystem::path const& log)
{
    if (tervak::test::run_program(arguments, log) != 0)
        throw std::runtime_error(arguments[4] + " failed: " + tervak::test::read_whole_file(log));
}

} // namespace

std::vector<std::filesystem::path> make_seven_zip_volumes(std::filesystem::path const& folder,
    PackageFiles const& files, unsigned volume_kib, std::vector<std::string> const& extra)
{
    auto const source = write_sources(folder, files);
    auto const archive = folder / "package.7z";
    // env -C: the names are stored relative to the source folder; the UTF-8
    // locale keeps Cyrillic names intact whatever the test runner's locale.
    std::vector<std::string> arguments { "/usr/bin/env", "-C", source.string(), "LC_ALL=C.UTF-8",
        "/usr/bin/7zz", "a", "-t7z", "-m0=lzma2", "-v" + std::to_string(volume_kib) + "k", "-bd", "-y" };
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(archive.string());
    for (auto const& [name, bytes] : files)
        arguments.push_back(name);
    run_or_throw(arguments, folder / "7zz.log");

    std::vector<std::filesystem::path> volumes;
    for (int number = 1;; ++number) {
        auto name = std::to_string(number);
        name.insert(0, 3 - std::min<std::size_t>(3, name.size()), '0');
        auto const volume = folder / ("package.7z." + name);
        if (!std::filesystem::exists(volume))
            break;
        volumes.push_back(volume);
    }
    return volumes;
}

std::filesystem::path make_bsdtar_package(std::filesystem::path const& folder, PackageFiles const& files,
    std::vector<std::string> const& order, std::vector<std::string> const& substitutions)
{
    auto const source = write_sources(folder, files);
    auto const archive = folder / "package.7z";
    std::vector<std::string> arguments { "/usr/bin/env", "-C", source.string(), "LC_ALL=C.UTF-8",
        "/usr/bin/bsdtar", "--format", "7zip", "--options", "7zip:compression=lzma2", "-cf", archive.string(),
        "-n" };
    for (auto const& substitution : substitutions) {
        arguments.push_back("-s");
        arguments.push_back(substitution);
    }
    arguments.insert(arguments.end(), order.begin(), order.end());
    run_or_throw(arguments, folder / "bsdtar.log");
    return archive;
}

std::vector<std::string> files_below(std::filesystem::path const& folder)
{
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    std::ranges::sort(found);
    return found;
}

} // namespace tervak::test
