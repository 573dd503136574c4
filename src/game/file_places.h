#pragma once

#include "game/game_manifest.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace tervak::game {

// Where each file of a repair's target lies until the commit: left where it
// is in the game folder, or in the staging folder. A repair leaves every
// present file that the installed manifest lists at its size where it is, so
// that a game that proves intact has nothing moved; only the roots that hold
// a file fetched again are staged and committed. The jobs of a parallel check
// each mark their own file, so the marks need no lock.
class FilePlaces {
public:
    // Every file of `files` (which must outlive this) starts out staged.
    explicit FilePlaces(std::vector<GameManifestFile> const& files);

    // The position of `file`, an entry of the files given, in their list.
    std::size_t index_of(GameManifestFile const& file) const;

    void leave_in_place(std::size_t index);
    // A file left in place that had to be fetched again into staging.
    void move_to_staging(std::size_t index);
    bool in_place(std::size_t index) const;

    std::vector<GameManifestFile> const& files() const { return m_files; }

private:
    std::vector<GameManifestFile> const& m_files;
    std::unique_ptr<std::atomic<bool>[]> m_in_place;
};

} // namespace tervak::game
