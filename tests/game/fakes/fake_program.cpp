// A stand-in for the game, the installers and cmd.exe. Copied under the name
// the launcher looks for, it writes what it was started with (arguments,
// working folder, the launcher's variables) to $FAKE_RECORD, then waits and
// exits as the test asks:
//   FAKE_RELEASE    wait until this file exists (at most a minute)
//   FAKE_SLEEP_MS   sleep this many milliseconds
//   FAKE_EXIT_CODE  exit with this code (default 0)
// The record is made whole under a temporary name and renamed into place, so
// a test that sees the file sees all of it.

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

char const* recorded_variables[] = { "TERVAK_USER_ID", "TERVAK_LAUNCH_TOKEN", "TERVAK_INSTALLER_PATH" };

int number_from(char const* text, int fallback)
{
    if (text == nullptr)
        return fallback;
    std::string_view const view(text);
    int value = fallback;
    auto const [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc {} && end == view.data() + view.size() ? value : fallback;
}

void write_record(std::filesystem::path const& record, int argc, char** argv)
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
    auto temporary = record;
    temporary += ".partial";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, record, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (char const* record = std::getenv("FAKE_RECORD"))
        write_record(record, argc, argv);
    if (char const* release = std::getenv("FAKE_RELEASE")) {
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    if (int const sleep = number_from(std::getenv("FAKE_SLEEP_MS"), 0); sleep > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    return number_from(std::getenv("FAKE_EXIT_CODE"), 0);
}
