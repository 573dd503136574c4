// update_crasher <executable> <commit|recover> <k> <game folder> <staging folder>
//                <previous manifest file> <new manifest file>
//
// Acts as a launcher whose executable is <executable> (its data folder beside
// it), runs the commit (and the removal of the backup it discarded) or the
// recovery and ends itself with SIGKILL right
// after its k-th file operation: a crash at that point, with nothing flushed
// or cleaned up by the process. Exits 0 when the work ended before the k-th
// operation, 1 when it failed, 2 on bad arguments.

#include "game/discarded_backup.h"
#include "game/observed_file_system.h"
#include "game/update_transaction.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

using namespace tervak;

std::optional<game::GameManifest> read_manifest(std::filesystem::path const& path)
{
    auto manifest = game::parse_game_manifest_text(test::read_whole_file(path));
    if (!manifest)
        return std::nullopt;
    return *manifest;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8)
        return 2;
    std::string const mode = argv[2];
    auto const kill_after = std::stoul(argv[3]);
    test::FixedExecutableLocator const locator { std::filesystem::path(argv[1]) };
    test::ScopedExecutableLocator const installed(locator);

    std::size_t operations = 0;
    test::ObservedFileSystem files(nullptr, [&](platform::FileOperation, std::filesystem::path const&) {
        if (++operations == kill_after)
            std::raise(SIGKILL);
    });

    Result<void> result;
    if (mode == "recover") {
        result = game::recover_update_transaction(files);
    } else {
        auto const previous = read_manifest(argv[6]);
        auto const next = read_manifest(argv[7]);
        if (!previous || !next)
            return 2;
        result = game::commit_staged_update(*next, previous, argv[4], argv[5], files);
        // The removal that a launcher runs after the commit, on a thread of
        // its own, may be cut short as well.
        if (result)
            game::remove_discarded_backups(argv[4], files);
    }
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
