#pragma once

#include "base/result.h"

#include <atomic>

// Install, verify and delete share the staging folders and the partial files
// of the game folder, so only one of them may work on the files at a time.
namespace tervak::game_commands {

inline constexpr char const* game_file_operation_running_text = "Уже выполняется операция с файлами игры";

// Held by the running install, verification or deletion; set and cleared
// only through GameFileOperationGuard.
inline std::atomic<bool> GAME_FILE_OPERATION_RUNNING { false };

// Ownership of GAME_FILE_OPERATION_RUNNING for one command; released when it
// goes out of scope.
class GameFileOperationGuard {
public:
    GameFileOperationGuard(GameFileOperationGuard&& other) noexcept;
    GameFileOperationGuard& operator=(GameFileOperationGuard&&) = delete;
    GameFileOperationGuard(GameFileOperationGuard const&) = delete;
    GameFileOperationGuard& operator=(GameFileOperationGuard const&) = delete;
    ~GameFileOperationGuard();

    // Fails with game_file_operation_running_text while another command holds it.
    static Result<GameFileOperationGuard> acquire();

private:
    GameFileOperationGuard() = default;
    bool m_owns = true;
};

} // namespace tervak::game_commands
