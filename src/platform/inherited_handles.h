#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Handles that pass to one child at its start and to no other: how a
// launcher hands what it holds (its single-instance channel) to the program
// that takes over from it, so that there is no moment in which neither holds
// it and nothing depends on either living on afterwards.
namespace tervak::platform {

// One handle for a child, and the name it is known by there.
struct InheritedHandle {
    std::intptr_t native = -1;
    std::string name;
};

// The handles this process was given at its start for itself, owned from
// here on and closed with the object unless released. On Linux they are the
// descriptors from 3 on that the environment names as socket activation
// names them (LISTEN_FDS, LISTEN_FDNAMES), and only when LISTEN_PID names
// this very process: one that inherited the names from its parent, or from a
// program that passed them on, is given nothing. Only descriptors that came
// through the program's start are taken: whatever this process opened itself
// stays its own, so that an environment naming descriptors it never passed
// (a wrapper that exports the names and starts the launcher) takes nothing
// away from it.
class StartHandles {
public:
    // Takes them once: the names leave the environment, whoever they were
    // for, and the descriptors go to no later child. A second call finds
    // nothing. Call it first thing in main, before anything opens a
    // descriptor or another thread reads the environment, and hand what it
    // took to the code that uses it.
    static StartHandles take();

    StartHandles() = default;
    ~StartHandles();
    StartHandles(StartHandles&& other) noexcept;
    StartHandles& operator=(StartHandles&& other) noexcept;
    StartHandles(StartHandles const&) = delete;
    StartHandles& operator=(StartHandles const&) = delete;

    std::vector<InheritedHandle> const& handles() const { return m_handles; }

    // The handle named `name`, which the caller owns from here on; none when
    // this process was given no such handle.
    std::optional<std::intptr_t> release(std::string_view name);

private:
    void close_all();

    std::vector<InheritedHandle> m_handles;
};

} // namespace tervak::platform
