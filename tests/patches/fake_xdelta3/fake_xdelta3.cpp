// A stand-in for xdelta3 whose behaviour the test sets through the
// environment it inherits:
//   FAKE_XDELTA3_LOG      file that gets "pid <pid>", "partial present" or "partial
//                         absent" (whether the output existed at the start) and then
//                         every argument, one a line, then "XDELTA <value>" when
//                         that variable reached it
//   FAKE_XDELTA3_CONTENT  file whose bytes the "output" is made of
//   FAKE_XDELTA3_MODE     copy | short | wrong | hang | exit:<code> | signal:<number>
// The output is the last argument.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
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

void write_output(char const* output, std::string const& bytes)
{
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << bytes;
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
    char const* output = argv[argc - 1];
    if (auto const log = variable("FAKE_XDELTA3_LOG"); !log.empty()) {
        LimitLifted const lifted;
        std::ofstream out(log, std::ios::app);
        out << "pid " << getpid() << '\n';
        out << "partial " << (::access(output, F_OK) == 0 ? "present" : "absent") << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        if (char const* options = std::getenv("XDELTA"); options != nullptr)
            out << "XDELTA " << options << '\n';
    }
    auto const mode = variable("FAKE_XDELTA3_MODE");
    if (mode.starts_with("exit:"))
        return std::stoi(mode.substr(5));
    if (mode.starts_with("signal:"))
        ::raise(std::stoi(mode.substr(7)));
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
