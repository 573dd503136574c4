/*
 * Tracks where each file lies with one atomic flag per manifest entry, addressed by the entry's
 * index; flags start false, meaning staged.
 */
#include "game/file_places.h"

namespace tervak::game {

FilePlaces::FilePlaces(std::vector<GameManifestFile> const& files)
    : m_files(files)
    , m_in_place(std::make_unique<std::atomic<bool>[]>(files.size()))
{
}

std::size_t FilePlaces::index_of(GameManifestFile const& file) const
{
    // Only an element of the very vector given to the constructor yields an index; a copy does
    // not.
    return static_cast<std::size_t>(&file - m_files.data());
}

void FilePlaces::leave_in_place(std::size_t index)
{
    m_in_place[index].store(true, std::memory_order_relaxed);
}

void FilePlaces::move_to_staging(std::size_t index)
{
    m_in_place[index].store(false, std::memory_order_relaxed);
}

bool FilePlaces::in_place(std::size_t index) const
{
    return m_in_place[index].load(std::memory_order_relaxed);
}

} // namespace tervak::game
