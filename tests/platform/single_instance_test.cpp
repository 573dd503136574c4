// One running launcher per user: a later start hands its command line over
// and a peer the credential check refuses gets nothing through.

#include "platform/process.h"
#include "platform/single_instance.h"
#include "support/channel_holder.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace tervak;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr char const* channel_name = "ru.tervak.launcher";

std::filesystem::path socket_in(std::filesystem::path const& folder)
{
    return folder / (std::string(channel_name) + ".sock");
}

// Sends the rest of a later start's message on `client`, closes its half as a
// start does and reads the reply until the running launcher closes the
// connection: "1" when it took the command line, nothing when it let it go
// unanswered; none when it did neither in a time a loaded machine never needs.
std::optional<std::string> finish_and_read_reply(int client, std::string_view rest)
{
    if (::send(client, rest.data(), rest.size(), MSG_NOSIGNAL) != std::ssize(rest)
        || ::shutdown(client, SHUT_WR) != 0)
        return std::nullopt;
    std::string reply;
    for (;;) {
        pollfd entry { .fd = client, .events = POLLIN, .revents = 0 };
        char byte = 0;
        if (::poll(&entry, 1, 60000) != 1)
            return std::nullopt;
        ssize_t const got = ::recv(client, &byte, 1, 0);
        if (got <= 0)
            return got == 0 ? std::optional(reply) : std::nullopt;
        reply.push_back(byte);
    }
}

struct SingleInstance : testing::Test {
    platform::InstanceChannelOptions options(std::filesystem::path const& channel_folder)
    {
        return { .name = channel_name,
            .on_second_start =
                [this](platform::SecondStart start, platform::SecondStartAnswer answer) {
                    std::lock_guard lock(mutex);
                    received.push_back(std::move(start));
                    answer.taken();
                },
            .folder = channel_folder };
    }
    platform::InstanceChannelOptions options() { return options(folder.path()); }
    std::vector<platform::SecondStart> taken()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    std::string output(char const* log = "probe.log") const
    {
        return test::read_whole_file(folder.path() / log);
    }
    // A start in a process of its own on this test's channel: `serve` says
    // how it serves when it runs, `own` is its command line.
    pid_t start_probe(
        std::vector<std::string> const& serve, std::vector<std::string> const& own, char const* log)
    {
        std::vector<std::string> arguments { TERVAK_SECOND_START_PROBE };
        arguments.insert(arguments.end(), serve.begin(), serve.end());
        arguments.insert(arguments.end(), { folder.path().string(), channel_name });
        arguments.insert(arguments.end(), own.begin(), own.end());
        return test::start_program(arguments, folder.path() / log);
    }

    test::TemporaryFolder folder;
    std::mutex mutex;
    std::vector<platform::SecondStart> received;
    platform::SecondStart const later { .arguments = { "/opt/Tervak.exe", "--uninstall", "tervak://x?a=1 b" },
        .working_folder = "/home/player" };
};

TEST_F(SingleInstance, a_later_start_hands_its_command_line_to_the_running_one_and_a_released_channel_is_free)
{
    // A socket address holds 108 bytes; the folder of the second case alone is longer.
    struct Case {
        char const* name;
        std::filesystem::path channel_folder;
    };
    auto const deep = folder.path() / "deep" / std::string(200, 'd') / "tervak";
    for (auto const& [name, channel_folder] : { Case { "a short folder", folder.path() / "short" },
             Case { "a folder deeper than a socket address holds", deep } }) {
        SCOPED_TRACE(name);
        auto const socket = socket_in(channel_folder);
        std::filesystem::create_directories(channel_folder);
        auto running = platform::InstanceChannel::claim(options(channel_folder), {});
        ASSERT_TRUE(running && *running) << (running ? "" : running.error());
        struct stat socket_status { };
        ASSERT_EQ(::stat(socket.c_str(), &socket_status), 0);
        EXPECT_TRUE(S_ISSOCK(socket_status.st_mode));
        EXPECT_EQ(test::mode_of(channel_folder), 0700u);

        received.clear();
        auto second = platform::InstanceChannel::claim(options(channel_folder), later);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*second, nullptr);
        // The second start returns only once the running one has its arguments.
        auto const got = taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].arguments, later.arguments);
        EXPECT_EQ(got[0].working_folder, later.working_folder);

        running->reset();
        EXPECT_FALSE(std::filesystem::exists(socket));
        auto successor = platform::InstanceChannel::claim(options(channel_folder), {});
        ASSERT_TRUE(successor && *successor);
    }
}

TEST_F(SingleInstance, a_peer_of_another_user_is_refused_before_anything_is_read)
{
    auto refusing = options();
    std::vector<platform::PeerIdentity> asked;
    refusing.accepts = [&](platform::PeerIdentity const& peer) {
        asked.push_back(peer);
        return peer.user_id == platform::InstanceChannelOptions::current_user_id() + 1;
    };
    auto running = platform::InstanceChannel::claim(std::move(refusing), {});
    ASSERT_TRUE(running && *running);

    auto second = platform::InstanceChannel::claim(options(), later);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with("Unable to reach the running launcher: ")) << second.error();
    EXPECT_TRUE(taken().empty());
    // Refused at each of the later start's two tries.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].user_id, platform::InstanceChannelOptions::current_user_id());
    EXPECT_EQ(asked[0].process_id, ::getpid());
}

TEST_F(SingleInstance, a_later_start_hands_nothing_to_a_listener_it_does_not_accept)
{
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running);

    auto wary = options();
    std::vector<platform::PeerIdentity> asked;
    wary.accepts = [&](platform::PeerIdentity const& peer) {
        asked.push_back(peer);
        return false;
    };
    auto second = platform::InstanceChannel::claim(std::move(wary), later);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with("Unable to reach the running launcher: ")) << second.error();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].process_id, ::getpid());
    EXPECT_TRUE(taken().empty());
}

TEST_F(SingleInstance, a_connection_that_ends_without_a_whole_command_line_is_no_second_start)
{
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running);
    // A whole message ends with a NUL byte after the last argument.
    for (std::string_view const message :
        { std::string_view(), std::string_view("/home/player\0/opt/T", 19) }) {
        SCOPED_TRACE(message.size());
        int const client = test::connect_to_channel(socket_in(folder.path()));
        ASSERT_GE(client, 0);
        EXPECT_EQ(finish_and_read_reply(client, message), "");
        ::close(client);
    }
    EXPECT_TRUE(taken().empty());
}

TEST_F(SingleInstance, connections_that_never_finish_hold_up_no_later_start_and_are_let_go)
{
    struct Case {
        char const* name;
        int holders;
        std::optional<std::chrono::milliseconds> interval;
    };
    for (auto const& [name, count, interval] : {
             Case { "one byte every 4 s", 1, 4s },
             // Never quiet long enough for a wait on the next byte to give up on it.
             Case { "one byte every 200 ms", 1, 200ms },
             Case { "more silent connections than are read at once", 40, std::nullopt },
         }) {
        SCOPED_TRACE(name);
        received.clear();
        auto running = platform::InstanceChannel::claim(options(), {});
        ASSERT_TRUE(running && *running);
        std::vector<std::unique_ptr<test::ChannelHolder>> holders;
        for (int i = 0; i < count; ++i) {
            holders.push_back(std::make_unique<test::ChannelHolder>(socket_in(folder.path()), interval));
            ASSERT_TRUE(holders.back()->connected());
        }
        // The running launcher is busy with the holder's first byte.
        if (interval) {
            ASSERT_TRUE(test::wait_until([&] { return holders.front()->all_read(); }));
        }

        // Held up, the start ends with 101 once its two tries went
        // unanswered; the bound only keeps a fault from hanging the test.
        auto const started = start_probe({}, { "/opt/Tervak.exe", "--autostart" }, "probe.log");
        int const status = test::wait_for_exit(started, 60s);
        test::stop_program(started);
        EXPECT_EQ(status, 0) << output();
        auto const got = taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].arguments, (std::vector<std::string> { "/opt/Tervak.exe", "--autostart" }));

        EXPECT_TRUE(test::wait_until([&] {
            return std::ranges::all_of(holders, [](auto const& holder) { return holder->let_go(); });
        }));
        EXPECT_EQ(taken().size(), 1u);
    }
}

TEST_F(SingleInstance, connections_that_arrive_while_a_start_is_being_read_do_not_push_it_out)
{
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running);
    std::string_view const message("/home/player\0/opt/Tervak.exe\0--autostart\0", 41);
    int const client = test::connect_to_channel(socket_in(folder.path()));
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, message.data(), 20, MSG_NOSIGNAL), 20);
    // Once the launcher has read its first part, more connections arrive
    // than it reads at once, each sending nothing.
    ASSERT_TRUE(test::wait_until([&] { return test::all_read_by_peer(client); }));
    std::vector<std::unique_ptr<test::ChannelHolder>> holders;
    for (int i = 0; i < 20; ++i) {
        holders.push_back(std::make_unique<test::ChannelHolder>(socket_in(folder.path()), std::nullopt));
        ASSERT_TRUE(holders.back()->connected());
    }

    EXPECT_EQ(finish_and_read_reply(client, message.substr(20)), "1");
    ::close(client);
    auto const got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].arguments, (std::vector<std::string> { "/opt/Tervak.exe", "--autostart" }));
}

// Programs started by a test, ended with it however it ends.
struct StartedPrograms {
    ~StartedPrograms()
    {
        for (pid_t const program : programs)
            test::stop_program(program);
    }
    std::vector<pid_t> programs;
};

TEST_F(SingleInstance, a_crowd_of_idle_connections_pushes_out_no_later_start)
{
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running);
    // Six programs of the player's, each holding 300 connections that never
    // send a byte and opening a new one for each the launcher lets go: far
    // more than it reads at once, and more than it has descriptors for.
    StartedPrograms crowd;
    std::vector<std::string> crowd_logs;
    for (int i = 0; i < 6; ++i) {
        crowd_logs.push_back("crowd-" + std::to_string(i) + ".log");
        crowd.programs.push_back(
            test::start_program({ TERVAK_CHANNEL_CROWD_PROBE, socket_in(folder.path()).string(), "300" },
                folder.path() / crowd_logs.back()));
    }
    // Once it lets go of one, it holds as many as it reads at once.
    ASSERT_TRUE(test::wait_until([&] {
        return std::ranges::any_of(crowd_logs, [&](auto const& log) { return output(log.c_str()) != ""; });
    }));

    // Ten later starts at once, into the crowd.
    struct Start {
        std::string argument;
        std::string log;
        pid_t pid = 0;
    };
    std::vector<Start> starts;
    for (int i = 0; i < 10; ++i) {
        auto& start = starts.emplace_back(Start {
            .argument = "--start-" + std::to_string(i), .log = "start-" + std::to_string(i) + ".log" });
        start.pid = start_probe({}, { "/opt/Tervak.exe", start.argument }, start.log.c_str());
    }
    // Pushed out, a start ends with 101 after its two tries; the bound only
    // keeps a fault from hanging the test.
    for (auto const& start : starts) {
        int const status = test::wait_for_exit(start.pid, 60s);
        test::stop_program(start.pid);
        EXPECT_EQ(status, 0) << start.argument << ": " << output(start.log.c_str());
    }
    // The crowd pressed on all along.
    for (pid_t const program : crowd.programs)
        EXPECT_TRUE(test::program_running(program));

    // Each command line reached the launcher, once.
    std::vector<std::string> handed;
    for (auto const& start : starts)
        handed.push_back(start.argument);
    std::vector<std::string> arguments;
    for (auto const& start : taken())
        arguments.push_back(start.arguments.back());
    std::ranges::sort(handed);
    std::ranges::sort(arguments);
    EXPECT_EQ(arguments, handed);
}

// A running launcher that reads the first `drops` later starts but lets them
// go unanswered, as one that is going down or swamped may, and takes the ones
// after them.
class DroppingRunningLauncher {
public:
    DroppingRunningLauncher(std::filesystem::path const& folder, int drops)
        : m_lock(::open(
            (folder / (std::string(channel_name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        , m_listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto const path = socket_in(folder).native();
        path.copy(address.sun_path, path.size());
        m_ready = ::flock(m_lock, LOCK_EX | LOCK_NB) == 0
            && ::bind(m_listener, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0
            && ::listen(m_listener, 4) == 0;
        if (m_ready)
            m_serving = std::thread([this, drops] { serve(drops); });
    }
    ~DroppingRunningLauncher()
    {
        m_stopping = true;
        if (m_serving.joinable())
            m_serving.join();
        ::close(m_listener);
        ::close(m_lock);
    }
    DroppingRunningLauncher(DroppingRunningLauncher const&) = delete;
    DroppingRunningLauncher& operator=(DroppingRunningLauncher const&) = delete;

    bool ready() const { return m_ready; }
    int connections() const { return m_connections; }
    std::string taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    void serve(int drops)
    {
        while (!m_stopping) {
            pollfd entry { .fd = m_listener, .events = POLLIN, .revents = 0 };
            if (::poll(&entry, 1, 50) != 1)
                continue;
            int const connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            char buffer[4096];
            std::string message;
            for (ssize_t got = 0; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
                message.append(buffer, static_cast<std::size_t>(got));
            if (m_connections++ >= drops) {
                {
                    std::lock_guard lock(m_mutex);
                    m_taken = message;
                }
                (void)::send(connection, "1", 1, MSG_NOSIGNAL);
            }
            ::close(connection);
        }
    }

    int m_lock;
    int m_listener;
    bool m_ready = false;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_connections = 0;
    mutable std::mutex m_mutex;
    std::string m_taken;
    std::thread m_serving;
};

TEST_F(SingleInstance, a_later_start_tries_once_more_when_its_hand_over_goes_unanswered)
{
    {
        DroppingRunningLauncher running(folder.path(), 1);
        ASSERT_TRUE(running.ready());
        auto second = platform::InstanceChannel::claim(options(), later);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*second, nullptr);
        EXPECT_EQ(running.connections(), 2);
        EXPECT_EQ(running.taken(), "/home/player\0/opt/Tervak.exe\0--uninstall\0tervak://x?a=1 b\0"s);
    }
    std::filesystem::remove(socket_in(folder.path()));
    DroppingRunningLauncher running(folder.path(), 2);
    ASSERT_TRUE(running.ready());
    auto second = platform::InstanceChannel::claim(options(), later);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
        "Unable to reach the running launcher: the running launcher did not take the command line");
    EXPECT_EQ(running.connections(), 2);
}

TEST_F(SingleInstance, a_later_start_takes_the_channel_of_a_running_launcher_that_ended_before_it_listened)
{
    // A launcher that took the lock and failed its start before it listened.
    int const holder = ::open(
        (folder.path() / (std::string(channel_name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::thread ending([holder] {
        // Time for the later start to find no one listening; it passes
        // either way.
        std::this_thread::sleep_for(200ms);
        ::close(holder);
    });
    auto const started = std::chrono::steady_clock::now();
    auto running = platform::InstanceChannel::claim(options(), later);
    auto const waited = std::chrono::steady_clock::now() - started;
    ending.join();
    ASSERT_TRUE(running && *running) << (running ? "" : running.error());
    // It did not sit out the five seconds given to a launcher still starting,
    // which would have made it the running launcher all the same.
    EXPECT_LT(waited, 5s);

    auto third = platform::InstanceChannel::claim(options(), later);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(*third, nullptr);
    EXPECT_EQ(taken().size(), 1u);
}

// A running launcher that is quitting: it refuses every later start.
struct QuittingLauncher : SingleInstance {
    platform::InstanceChannelOptions quitting_options()
    {
        auto quitting = options();
        quitting.on_second_start = [this](platform::SecondStart, platform::SecondStartAnswer answer) {
            ++refused;
            answer.refused();
        };
        return quitting;
    }

    std::atomic<int> refused = 0;
};

TEST_F(QuittingLauncher, a_later_start_waits_for_it_to_let_go_and_then_runs_in_its_place)
{
    auto running = platform::InstanceChannel::claim(quitting_options(), {});
    ASSERT_TRUE(running && *running);

    // What a start of an older launcher reads: an answer, and not the one
    // that its command line was taken.
    int const client = test::connect_to_channel(socket_in(folder.path()));
    ASSERT_GE(client, 0);
    auto const reply = finish_and_read_reply(client, std::string_view("/home/player\0/opt/Tervak.exe\0", 29));
    ::close(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 1u);
    EXPECT_NE(reply, "1");

    auto const later_start = start_probe({}, { "/opt/Tervak.exe", "--autostart" }, "probe.log");
    ASSERT_TRUE(test::wait_until([&] { return refused == 2; })) << output();
    // Refused, it neither ends nor takes the channel while this launcher holds it.
    EXPECT_EQ(test::wait_for_exit(later_start, 500ms), -1) << output();
    running->reset();
    // Had it given up waiting, it would end with 101.
    EXPECT_EQ(test::wait_for_exit(later_start, 60s), 3) << output();
    test::stop_program(later_start);
    EXPECT_TRUE(taken().empty());
}

TEST_F(QuittingLauncher, of_two_starts_that_wait_for_its_end_one_runs_and_the_other_hands_over_to_it)
{
    // Each start is a process of its own, as is the quitting launcher: it
    // ends once it has refused both.
    auto const quitting = start_probe({ "--serve", "quitting", "2" }, {}, "quitting.log");
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(socket_in(folder.path())); }))
        << output("quitting.log");
    struct Start {
        char const* log;
        char const* argument;
        pid_t pid = 0;
        int status = -1;
    };
    std::array<Start, 2> starts { Start { "first.log", "--first" }, Start { "second.log", "--second" } };
    for (auto& start : starts)
        start.pid
            = start_probe({ "--serve", "taken", "1" }, { "/opt/Tervak.exe", start.argument }, start.log);
    EXPECT_EQ(test::wait_for_exit(quitting, 60s), 3) << output("quitting.log");
    for (auto& start : starts) {
        start.status = test::wait_for_exit(start.pid, 60s);
        test::stop_program(start.pid);
    }
    test::stop_program(quitting);

    auto const ran = std::ranges::find(starts, 3, &Start::status);
    auto const handed = std::ranges::find(starts, 0, &Start::status);
    ASSERT_NE(ran, starts.end()) << output("first.log") << output("second.log");
    ASSERT_NE(handed, starts.end()) << output("first.log") << output("second.log");
    EXPECT_EQ(output(ran->log), "/opt/Tervak.exe\n"s + handed->argument + "\n");
}

TEST_F(QuittingLauncher, a_later_start_gives_up_on_one_that_does_not_end)
{
    auto running = platform::InstanceChannel::claim(quitting_options(), {});
    ASSERT_TRUE(running && *running);
    auto const started = std::chrono::steady_clock::now();
    auto second = platform::InstanceChannel::claim(options(), later);
    auto const waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
        "Unable to reach the running launcher: the running launcher is quitting and did not end within 10 s");
    EXPECT_EQ(refused, 1);
    // A little longer than a quitting launcher takes, and bounded.
    EXPECT_GE(waited, 10s);
    EXPECT_LT(waited, 20s);
}

// A running launcher still in its set-up: it tells a later start to wait and
// answers once it knows whether it goes on.
struct StartingLauncher : SingleInstance {
    platform::InstanceChannelOptions starting_options()
    {
        auto starting = options();
        starting.on_second_start = [this](platform::SecondStart start, platform::SecondStartAnswer answer) {
            answer.later();
            std::lock_guard lock(mutex);
            received.push_back(std::move(start));
            waiting.push_back(std::move(answer));
        };
        return starting;
    }
    void answer_waiting(bool goes_on)
    {
        std::lock_guard lock(mutex);
        for (auto& answer : waiting) {
            if (goes_on)
                (void)answer.taken();
            else
                answer.refused();
        }
        waiting.clear();
    }

    std::vector<platform::SecondStartAnswer> waiting;
};

TEST_F(StartingLauncher, a_later_start_waits_for_the_answer_and_ends_or_runs_in_its_place)
{
    struct Case {
        char const* name;
        bool goes_on;
        std::chrono::seconds answered_after; // longer than a plain answer is waited for
        int status; // 0: handed over; 3: ran in its place
    };
    for (auto const& [name, goes_on, answered_after, status] :
        { Case { "the set-up went through", true, 4s, 0 },
            Case { "the set-up ended otherwise", false, 0s, 3 } }) {
        SCOPED_TRACE(name);
        received.clear();
        auto running = platform::InstanceChannel::claim(starting_options(), {});
        ASSERT_TRUE(running && *running);
        auto const later_start
            = start_probe({ "--serve", "taken", "0" }, { "/opt/Tervak.exe", "--uninstall" }, "probe.log");
        ASSERT_TRUE(test::wait_until([&] { return taken().size() == 1; })) << output();
        std::this_thread::sleep_for(answered_after);
        EXPECT_EQ(test::wait_for_exit(later_start, 0ms), -1) << "it did not wait: " << output();

        answer_waiting(goes_on);
        if (!goes_on)
            running->reset();
        EXPECT_EQ(test::wait_for_exit(later_start, 20s), status) << output();
        test::stop_program(later_start);
        running->reset();
    }
}

// A client of the channel that has sent a whole command line, as a start
// does; -1 when it could not connect.
int send_whole_command_line(std::filesystem::path const& socket)
{
    int const client = test::connect_to_channel(socket);
    if (client >= 0 && (::send(client, "/\0", 2, MSG_NOSIGNAL) != 2 || ::shutdown(client, SHUT_WR) != 0)) {
        ::close(client);
        return -1;
    }
    return client;
}

// The next byte of answer on `client`, 0 when none came in a time a loaded
// machine never needs.
char next_answer(int client)
{
    pollfd entry { .fd = client, .events = POLLIN, .revents = 0 };
    char byte = 0;
    if (::poll(&entry, 1, 60000) != 1 || ::recv(client, &byte, 1, 0) != 1)
        return 0;
    return byte;
}

// A start that gave up waiting shuts its reading half before it goes, and a
// start that ended is gone: an answer to either does not reach it, and the
// launcher learns so, so that it does nothing of that start.
TEST_F(StartingLauncher, only_a_start_still_waiting_gets_the_answer_that_its_command_line_was_taken)
{
    auto running = platform::InstanceChannel::claim(starting_options(), {});
    ASSERT_TRUE(running && *running);
    struct Case {
        char const* name;
        int (*leave)(int client); // what the start does after it was told to wait
        bool reached;
    };
    for (auto const& [name, leave, reached] :
        { Case { "it gave up", [](int c) { return ::shutdown(c, SHUT_RD); }, false },
            Case { "it ended", [](int c) { return ::close(c); }, false },
            Case { "it still waits", [](int) { return 0; }, true } }) {
        SCOPED_TRACE(name);
        int const client = send_whole_command_line(socket_in(folder.path()));
        ASSERT_GE(client, 0);
        ASSERT_EQ(next_answer(client), 'w');
        ASSERT_EQ(leave(client), 0);
        std::optional<platform::SecondStartAnswer> answer;
        // The answer is kept just after it was sent.
        ASSERT_TRUE(test::wait_until([&] {
            std::lock_guard lock(mutex);
            return waiting.size() == 1;
        }));
        {
            std::lock_guard lock(mutex);
            answer = std::move(waiting.front());
            waiting.clear();
        }
        EXPECT_EQ(answer->taken(), reached);
        if (reached) {
            EXPECT_EQ(next_answer(client), '1');
        }
        if (std::string_view(name) != "it ended")
            ::close(client);
    }
}

// Whether process `pid` holds a connected Unix stream socket: a start holds
// none but its connection to the channel, taken or still in the queue.
bool holds_a_connected_socket(pid_t pid)
{
    std::set<std::string> sockets;
    std::error_code error;
    for (auto const& entry :
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        auto const target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:["))
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        // "Num RefCount Protocol Flags Type St Inode [Path]"; St 03 is connected.
        std::istringstream fields(line);
        std::string number, references, protocol, flags, type, state, inode;
        fields >> number >> references >> protocol >> flags >> type >> state >> inode;
        if (type == "0001" && state == "03" && sockets.contains(inode))
            return true;
    }
    return false;
}

// Sixteen clients that have sent a whole command line each and been told to
// wait: every answer the launcher owes at once.
std::vector<int> owe_every_answer(StartingLauncher& launcher)
{
    std::vector<int> clients;
    for (int i = 0; i < 16; ++i)
        clients.push_back(send_whole_command_line(socket_in(launcher.folder.path())));
    EXPECT_TRUE(test::wait_until([&] { return launcher.taken().size() == 16; }));
    return clients;
}

// A launcher in its set-up owes every start that came meanwhile an answer,
// each holding a descriptor: past 16 the next starts wait in the socket's
// queue, unread, and are let in once answers have been given.
TEST_F(StartingLauncher, no_more_than_16_starts_wait_for_an_answer_at_once)
{
    auto running = platform::InstanceChannel::claim(starting_options(), {});
    ASSERT_TRUE(running && *running);
    auto clients = owe_every_answer(*this);
    ASSERT_EQ(taken().size(), 16u);
    // In the queue now, with its command line sent.
    for (int i = 0; i < 4; ++i)
        clients.push_back(send_whole_command_line(socket_in(folder.path())));
    ASSERT_TRUE(std::ranges::none_of(clients, [](int client) { return client < 0; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(taken().size(), 16u);
    EXPECT_FALSE(test::all_read_by_peer(clients.back())) << "a start past the limit was read";

    answer_waiting(true);
    ASSERT_TRUE(test::wait_until([&] { return taken().size() == 20; }));
    answer_waiting(true);
    for (int client : clients) {
        EXPECT_EQ(next_answer(client), 'w');
        EXPECT_EQ(next_answer(client), '1');
        ::close(client);
    }
}

// A start whose connection waits in the socket's queue, or finds that queue
// full, is no start the launcher failed to answer: it waits its turn, longer
// than two unanswered tries take, and is answered once the launcher takes it.
TEST_F(StartingLauncher, a_start_in_the_sockets_queue_or_facing_it_full_waits_its_turn)
{
    auto running = platform::InstanceChannel::claim(starting_options(), {});
    ASSERT_TRUE(running && *running);
    auto clients = owe_every_answer(*this);
    ASSERT_EQ(taken().size(), 16u);
    auto const queued = start_probe({}, { "/opt/Tervak.exe", "--queued" }, "queued.log");
    ASSERT_TRUE(test::wait_until([&] { return holds_a_connected_socket(queued); })) << output("queued.log");
    // The rest of the queue, until it takes no more.
    auto const address = socket_in(folder.path()).native();
    for (;;) {
        int const client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un to {};
        to.sun_family = AF_UNIX;
        address.copy(to.sun_path, address.size());
        if (::connect(client, reinterpret_cast<sockaddr const*>(&to), sizeof to) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            ::close(client);
            break;
        }
        clients.push_back(client);
        ASSERT_LT(clients.size(), 200u) << "the queue took every connection";
    }
    auto const facing_full = start_probe({}, { "/opt/Tervak.exe", "--facing-a-full-queue" }, "full.log");
    // Two tries of 3 s each, and more.
    std::this_thread::sleep_for(7s);
    EXPECT_EQ(test::wait_for_exit(queued, 0ms), -1) << "it gave up: " << output("queued.log");
    EXPECT_EQ(test::wait_for_exit(facing_full, 0ms), -1) << "it gave up: " << output("full.log");

    for (int client : clients)
        ::close(client);
    int statuses[2] { -1, -1 };
    ASSERT_TRUE(test::wait_until([&] {
        answer_waiting(true);
        statuses[0] = statuses[0] >= 0 ? statuses[0] : test::wait_for_exit(queued, 0ms);
        statuses[1] = statuses[1] >= 0 ? statuses[1] : test::wait_for_exit(facing_full, 0ms);
        return statuses[0] >= 0 && statuses[1] >= 0;
    }));
    test::stop_program(queued);
    test::stop_program(facing_full);
    EXPECT_EQ(statuses[0], 0) << output("queued.log");
    EXPECT_EQ(statuses[1], 0) << output("full.log");
}

// The channel goes to a program with its start: it is the running launcher
// from its first instruction on, the lock is never free, and the socket
// stays where later starts look for it, also once the first launcher has let
// go of its channel. A start that was waiting at the first launcher is told
// that the channel moved on and reaches the program, which never connected.
TEST_F(SingleInstance, a_channel_handed_on_at_a_start_makes_that_program_the_running_launcher_without_a_gap)
{
    auto handing = options();
    std::optional<platform::SecondStartAnswer> waiting;
    handing.on_second_start = [&](platform::SecondStart start, platform::SecondStartAnswer answer) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(start));
        if (answer.later())
            waiting = std::move(answer);
    };
    auto first = platform::InstanceChannel::claim(handing, {});
    ASSERT_TRUE(first && *first);
    Result<std::unique_ptr<platform::InstanceChannel>> waited = nullptr;
    std::thread waiting_start([&] { waited = platform::InstanceChannel::claim(options(), later); });
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(mutex);
        return waiting.has_value();
    }));

    auto const handles = (*first)->handles();
    ASSERT_EQ(handles.size(), 2u);
    platform::ProcessSpec successor { .program = TERVAK_SECOND_START_PROBE,
        .arguments = { "--serve", "taken", "2", folder.path().string(), channel_name, "/opt/Tervak.exe" },
        .output = platform::OutputHandling::inherit,
        .inherited_handles = handles };
    auto started = platform::system_process_runner().start(successor);
    ASSERT_TRUE(started) << started.error();
    (*first)->pass_on();
    EXPECT_TRUE((*first)->handles().empty());
    {
        std::lock_guard lock(mutex);
        waiting->moved_on();
    }
    waiting_start.join();
    ASSERT_TRUE(waited) << waited.error();
    EXPECT_FALSE(*waited) << "the waiting start handed over to the program";
    first->reset();

    int const lock
        = ::open((folder.path() / (std::string(channel_name) + ".lock")).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    EXPECT_NE(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the channel was free after it was handed on";
    ::close(lock);
    auto const third = platform::InstanceChannel::claim(options(), later);
    ASSERT_TRUE(third) << third.error();
    EXPECT_FALSE(*third) << "the later start handed over to the program";
    auto const ended = (*started)->wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 3) << "the program served both later starts";
    EXPECT_EQ(taken().size(), 1u) << "the program never came to the first launcher";
}

// A Unix socket that listens, bound at `path`.
int listening_socket_at(std::filesystem::path const& path)
{
    int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
        || ::listen(listener, 4) != 0)
        ADD_FAILURE() << "no socket at " << path << ": " << std::strerror(errno);
    return listener;
}

// What a program is handed at its start counts only when it is this channel
// and meant for that program itself: a process that inherited the names from
// its parent, or was handed another lock, or beside the channel's own lock a
// socket that later starts never reach, hands over to the running launcher as
// any later start does.
TEST_F(SingleInstance, a_channel_meant_for_another_process_or_not_this_channel_is_not_taken)
{
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running);
    auto const other_lock_path = folder.path() / "other.lock";
    int const other_lock = ::open(other_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other_lock, 0);
    ASSERT_EQ(::flock(other_lock, LOCK_EX | LOCK_NB), 0);
    // A socket of the channel's name that listens in another folder.
    std::filesystem::create_directory(folder.path() / "elsewhere");
    int const elsewhere = listening_socket_at(socket_in(folder.path() / "elsewhere"));
    // A socket bound at the channel's very path whose file has gone since,
    // the running launcher's socket being there again: it still calls itself
    // by that path.
    auto const socket = socket_in(folder.path());
    auto const kept = folder.path() / "kept.sock";
    std::filesystem::rename(socket, kept);
    int const displaced = listening_socket_at(socket);
    std::filesystem::rename(socket, folder.path() / "displaced.sock");
    std::filesystem::rename(kept, socket);

    auto const own = (*running)->handles();
    ASSERT_EQ(own.size(), 2u);
    // Should the probe take the channel, it serves no start and ends with 3 at once.
    std::vector<std::string> const probe { TERVAK_SECOND_START_PROBE, "--serve", "taken", "0",
        folder.path().string(), channel_name, "/opt/Tervak.exe", "--from-the-probe" };
    struct Case {
        char const* name;
        std::vector<std::string> command;
        std::vector<platform::InheritedHandle> handles;
    };
    std::vector<std::string> through_a_shell { "-c", "\"$0\" \"$@\"; exit $?" };
    through_a_shell.insert(through_a_shell.end(), probe.begin(), probe.end());
    std::vector<std::string> const direct { probe.begin() + 1, probe.end() };
    Case const cases[] = {
        // The shell is the child the channel is for; the probe is its child.
        { "named for its parent", through_a_shell, own },
        { "another lock under the channel's name", direct,
            { { .native = other_lock, .name = own[0].name }, own[1] } },
        { "the channel's lock with a socket of its name in another folder", direct,
            { own[0], { .native = elsewhere, .name = own[1].name } } },
        { "the channel's lock with a socket once bound at its path", direct,
            { own[0], { .native = displaced, .name = own[1].name } } },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        received.clear();
        bool const shell = each.command.front() == "-c";
        platform::ProcessSpec spec { .program = shell ? "/bin/sh" : TERVAK_SECOND_START_PROBE,
            .arguments = each.command,
            .output = platform::OutputHandling::inherit,
            .inherited_handles = each.handles };
        auto started = platform::system_process_runner().start(spec);
        ASSERT_TRUE(started) << started.error();
        auto const ended = (*started)->wait();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0) << "the probe took the channel instead of handing over";
        auto const got = taken();
        EXPECT_EQ(got.size(), 1u);
        if (!got.empty()) {
            EXPECT_EQ(got[0].arguments.back(), "--from-the-probe");
        }
    }
    ::close(other_lock);
    ::close(elsewhere);
    ::close(displaced);
}

TEST_F(SingleInstance, a_socket_left_by_a_crashed_launcher_is_replaced)
{
    std::filesystem::create_directories(folder.path());
    {
        auto stale = platform::InstanceChannel::claim(options(), {});
    }
    // A crash leaves the socket file but no lock holder.
    std::ofstream(folder.path() / "ru.tervak.launcher.sock") << "";
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running) << (running ? "" : running.error());
    auto second = platform::InstanceChannel::claim(options(), later);
    ASSERT_TRUE(second);
    EXPECT_EQ(taken().size(), 1u);
}

TEST(ProcessSingleInstance, release_lets_a_successor_become_the_running_launcher)
{
    test::TemporaryFolder folder;
    int handed = 0;
    platform::InstanceChannelOptions options { .name = "successor",
        .on_second_start =
            [&](platform::SecondStart, platform::SecondStartAnswer answer) {
                ++handed;
                answer.taken();
            },
        .folder = folder.path() };
    ASSERT_EQ(platform::claim_single_instance(options, {}), true);
    ASSERT_EQ(platform::claim_single_instance(options, {}), false);
    EXPECT_EQ(handed, 1);
    platform::release_single_instance();
    platform::release_single_instance();
    ASSERT_EQ(platform::claim_single_instance(options, {}), true);
    platform::release_single_instance();
}

} // namespace
