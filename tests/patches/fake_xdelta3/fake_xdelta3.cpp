// A stand-in for xdelta3 whose behaviour the test sets through the
// environment it inherits:
//   FAKE_XDELTA3_LOG      file that gets "pid <pid>", "output empty" or "output holds
//                         <n> bytes" (what its standard output held at the start) and
//                         then every argument, one a line, then "XDELTA <value>" when
//                         that variable reached it
//   FAKE_XDELTA3_CONTENT  file whose bytes the "output" is made of
//   FAKE_XDELTA3_MODE     copy | short | wrong | hang | exit:<code> | signal:<number>
//   FAKE_XDELTA3_PLANT    "<name>=<target>": before writing, a symbolic link to
//                         <target> replaces whatever stands at <name>, as another
//                         program could while the tool runs
//   FAKE_XDELTA3_HOLD     file the tool waits for (a minute at most) before it
//                         writes, so that a watcher surely sees it run
// The output is the standard output with "-c", as with xdelta3; without it,
// the last argument, opened by name (following a link, as xdelta3 does).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string variable(char const* name)
{
    char const* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string content()
{
    std::ifstream in(variable("FAKE_XDELTA3_CONTENT"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writes_to_standard_output(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-c")
            return true;
    return false;
}

// Where the tool writes: its standard output, or the file it opens.
int output_descriptor(int argc, char** argv)
{
    return writes_to_standard_output(argc, argv) ? STDOUT_FILENO
                                                 : ::open(argv[argc - 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Unbuffered, so that a watcher sees what was written before a hang.
void write_output(int output, std::string const& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        auto const written = ::write(output, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

void wait_until_released()
{
    auto const hold = variable("FAKE_XDELTA3_HOLD");
    struct stat info { };
    for (int look = 0; !hold.empty() && look < 6000 && ::stat(hold.c_str(), &info) != 0; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string output_at_start(int argc, char** argv)
{
    struct stat info { };
    if (writes_to_standard_output(argc, argv) ? ::fstat(STDOUT_FILENO, &info) != 0
                                              : ::stat(argv[argc - 1], &info) != 0)
        return "output absent";
    return info.st_size == 0 ? "output empty" : "output holds " + std::to_string(info.st_size) + " bytes";
}

// The log is the test's, not the tool's output: it is written past the file
// size limit the launcher sets for the output.
class LimitLifted {
public:
    LimitLifted()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lifted = m_saved;
        lifted.rlim_cur = lifted.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &lifted);
    }
    ~LimitLifted() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    LimitLifted(LimitLifted const&) = delete;
    LimitLifted& operator=(LimitLifted const&) = delete;

private:
    rlimit m_saved {};
};

} // namespace

int main(int argc, char** argv)
{
    if (auto const log = variable("FAKE_XDELTA3_LOG"); !log.empty()) {
        LimitLifted const lifted;
        std::ofstream out(log, std::ios::app);
        out << "pid " << getpid() << '\n';
        out << output_at_start(argc, argv) << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        if (char const* options = std::getenv("XDELTA"); options != nullptr)
            out << "XDELTA " << options << '\n';
    }
    if (auto const plant = variable("FAKE_XDELTA3_PLANT"); !plant.empty()) {
        auto const name = plant.substr(0, plant.find('='));
        ::unlink(name.c_str());
        if (::symlink(plant.substr(plant.find('=') + 1).c_str(), name.c_str()) != 0)
            return 70;
    }
    auto const mode = variable("FAKE_XDELTA3_MODE");
    if (mode.starts_with("exit:"))
        return std::stoi(mode.substr(5));
    if (mode.starts_with("signal:"))
        ::raise(std::stoi(mode.substr(7)));
    wait_until_released();
    int const output = output_descriptor(argc, argv);
    auto bytes = content();
    if (mode == "short" && !bytes.empty())
        bytes.pop_back();
    if (mode == "wrong" && !bytes.empty())
        bytes[0] = static_cast<char>(~bytes[0]);
    if (mode == "hang") {
        write_output(output, bytes.substr(0, bytes.size() / 2));
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    write_output(output, bytes);
    return 0;
}
