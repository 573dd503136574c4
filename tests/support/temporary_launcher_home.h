/*
 * Gives a test its own launcher surroundings for one scope. The home object derives its paths from
 * a temporary root, installs a locator that answers the executable's path there, creates the
 * folders and then redirects the environment to them. The scoped helpers remember what they
 * replaced and put it back in their destructors. Both the environment and the installed locator
 * belong to the whole process, so homes whose lifetimes overlap must end in reverse order.
 */
#pragma once

// A launcher home for one test: a temporary folder holding the executable
// folder, HOME and the XDG folders, with the environment pointed at them and
// the "executable" placed in the executable folder. Everything is put back and
// removed when the object goes, so no test touches the real user's folders.

#include "platform/executable_path.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace tervak::test {

// Answers a fixed path as the running executable's, or a fixed failure.
class FixedExecutableLocator final : public platform::ExecutableLocator {
public:
    explicit FixedExecutableLocator(std::filesystem::path path)
        : m_answer(std::move(path))
    {
    }
    explicit FixedExecutableLocator(Result<std::filesystem::path> answer)
        : m_answer(std::move(answer))
    {
    }
    Result<std::filesystem::path> executable_path() const override { return m_answer; }

private:
    Result<std::filesystem::path> m_answer;
};

// Installs a locator for as long as it lives.
class ScopedExecutableLocator {
public:
    // Hands over only the address, so the locator has to outlive this object.
    explicit ScopedExecutableLocator(platform::ExecutableLocator const& locator)
        : m_previous(platform::install_executable_locator(&locator))
    {
    }
    ~ScopedExecutableLocator() { platform::install_executable_locator(m_previous); }
    ScopedExecutableLocator(ScopedExecutableLocator const&) = delete;
    ScopedExecutableLocator& operator=(ScopedExecutableLocator const&) = delete;

private:
    platform::ExecutableLocator const* m_previous;
};

// Sets and unsets environment variables, restoring every one it touched.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

    void set(std::string const& name, std::string const& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(std::string const& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(std::string const& name)
    {
        // Keeps the first value only: after setting HOME to "/a" and then "/b", the destructor
        // still restores what was there before "/a".
        if (m_saved.contains(name))
            return;
        char const* value = std::getenv(name.c_str());
        // An unset variable is stored as nullopt, distinct from an empty string, so the destructor
        // unsets it again. The text is copied because a later setenv or unsetenv may invalidate
        // what getenv returned.
        m_saved.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

class TemporaryLauncherHome {
public:
    TemporaryLauncherHome()
        : m_executable(m_root.path() / "app" / "Tervak.exe")
        , m_locator(m_executable)
        , m_scoped_locator(m_locator)
    {
        for (auto const& folder :
            { exe_dir(), home(), data_home(), cache_home(), config_home(), runtime_dir() })
            std::filesystem::create_directories(folder);
        // Replaces the mode with owner-only access (0700), which the XDG base directory
        // specification demands of the runtime folder.
        std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
        m_environment.set("HOME", home().string());
        m_environment.set("XDG_DATA_HOME", data_home().string());
        m_environment.set("XDG_CACHE_HOME", cache_home().string());
        m_environment.set("XDG_CONFIG_HOME", config_home().string());
        m_environment.set("XDG_RUNTIME_DIR", runtime_dir().string());
        for (auto const& name : tervak_variables())
            m_environment.unset(name);
    }

    std::filesystem::path const& root() const { return m_root.path(); }
    std::filesystem::path const& executable() const { return m_executable; }
    std::filesystem::path exe_dir() const { return m_executable.parent_path(); }
    // The constructor creates only the parent of this folder.
    std::filesystem::path data_dir() const { return exe_dir() / "launcher"; }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path data_home() const { return root() / "xdg-data"; }
    std::filesystem::path cache_home() const { return root() / "xdg-cache"; }
    std::filesystem::path config_home() const { return root() / "xdg-config"; }
    std::filesystem::path runtime_dir() const { return root() / "xdg-runtime"; }

    ScopedEnvironment& environment() { return m_environment; }

private:
    static std::vector<std::string> tervak_variables()
    {
        // The names are gathered first, because unsetting a variable while walking environ could
        // shift the entries under the loop. An entry "TERVAK_X=1" yields "TERVAK_X".
        std::vector<std::string> names;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string const text(*entry);
            if (text.starts_with("TERVAK_"))
                names.push_back(text.substr(0, text.find('=')));
        }
        return names;
    }

    // The order matters: the executable path is built from the root, the locator from that path,
    // and the installation points at the locator. Destruction runs backwards, so the variables and
    // the previous locator are back before the folder object goes.
    TemporaryFolder m_root;
    std::filesystem::path m_executable;
    FixedExecutableLocator m_locator;
    ScopedExecutableLocator m_scoped_locator;
    ScopedEnvironment m_environment;
};

} // namespace tervak::test
