// A stand-in for the game, the installers, cmd.exe and Wine. The tests copy it
// under the names the launcher looks for; each copy writes what it was
// started with (arguments, working folder, the launcher's variables, its
// process id) to "<its own path>.record", then behaves as "<its own
// path>.fake" says, one "key=value" a line:
//   release=<path>   wait until that file exists (at most a minute)
//   sleep_ms=<n>     then sleep n milliseconds
//   exit=<n>         then exit with code n (default 0)
// The record is made whole under a temporary name and renamed into place, so
// a test that sees the file sees all of it.

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

char const* const recorded_variables[]
    = { "TERVAK_USER_ID", "TERVAK_LAUNCH_TOKEN", "TERVAK_INSTALLER_PATH", "WINEPREFIX" };

int number_from(std::string const& text, int fallback)
{
    int value = fallback;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc {} && end == text.data() + text.size() ? value : fallback;
}

std::map<std::string, std::string> behaviour_of(std::filesystem::path const& self)
{
    std::map<std::string, std::string> settings;
    std::ifstream input(self.string() + ".fake");
    for (std::string line; std::getline(input, line);) {
        if (auto const equals = line.find('='); equals != std::string::npos)
            settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

void write_record(std::filesystem::path const& self, int argc, char** argv)
{
    std::string text;
    for (int index = 0; index < argc; ++index)
        text.append("argv\t").append(argv[index]).append("\n");
    std::error_code error;
    text.append("cwd\t").append(std::filesystem::current_path(error).string()).append("\n");
    for (char const* name : recorded_variables) {
        if (char const* value = std::getenv(name))
            text.append("env\t").append(name).append("=").append(value).append("\n");
    }
    text.append("pid\t").append(std::to_string(::getpid())).append("\n");
    std::filesystem::path const record = self.string() + ".record";
    std::filesystem::path const temporary = self.string() + ".record.partial";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, record, error);
}

} // namespace

int main(int argc, char** argv)
{
    std::error_code error;
    auto const self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return 125;
    write_record(self, argc, argv);
    auto settings = behaviour_of(self);
    if (auto const release = settings.find("release"); release != settings.end()) {
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(release->second) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    if (int const sleep = number_from(settings["sleep_ms"], 0); sleep > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    return number_from(settings["exit"], 0);
}
