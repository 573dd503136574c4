#pragma once

#include "base/result.h"
#include "platform/inherited_handles.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One running launcher per user. The first start owns a channel that later
// starts reach; a later start hands its command line over and ends. A
// launcher that another program takes over from (a copy it starts, the
// updater) hands that program the channel itself with its start.
namespace tervak::platform {

// What a later start hands to the running one.
struct SecondStart {
    std::vector<std::string> arguments; // the program path first
    std::filesystem::path working_folder;
};

// Who is at the other end of a connection, as the system vouches for it. To
// a later start the process is the one that began listening on the socket:
// once the channel was handed on, the launcher that first held it.
struct PeerIdentity {
    long process_id = 0;
    unsigned user_id = 0;
};

// The running launcher's answer to one later start: given once, at once or
// later and from any thread. Each answer says whether the later start gets
// it: false when the start has given up waiting or has ended. A command line
// is acted on only once `taken` said true, so that a start that ends with a
// failure has had nothing of it done.
class SecondStartAnswer {
public:
    // This launcher has the command line: the later start ends.
    bool taken();
    // This launcher will not take it (it is quitting, or its start-up ended
    // without it): the later start waits for it to end and runs in its
    // place, or hands over to the one that did.
    void refused();
    // This launcher has passed its channel to another program since: the
    // later start hands over again, at once, and reaches the program that
    // took it.
    void moved_on();
    // This launcher is still starting: the later start waits for the answer
    // (half a minute at most), which comes once it knows whether it goes on.
    bool later();
    // An answer never given is a refusal.
    ~SecondStartAnswer();
    SecondStartAnswer(SecondStartAnswer&&) noexcept;
    SecondStartAnswer& operator=(SecondStartAnswer&&) noexcept;

    struct Connection;
    explicit SecondStartAnswer(std::unique_ptr<Connection> connection);

private:
    std::unique_ptr<Connection> m_connection;
};

struct InstanceChannelOptions {
    // Names the channel: every start with the same name is the same launcher.
    std::string name;
    // Called on a thread of the channel for every later start that was let
    // in, with the answer it is owed. While 16 answers are owed, no further
    // start is let in: it waits in the socket's queue, as when 16 starts are
    // being read, and is let in once answers have been given.
    std::function<void(SecondStart, SecondStartAnswer)> on_second_start;
    // Whether a peer may hand over to the running launcher, and whether a
    // later start may hand over to the peer that listens; by default only
    // this user's processes, on either side.
    std::function<bool(PeerIdentity const&)> accepts
        = [](PeerIdentity const& peer) { return peer.user_id == current_user_id(); };
    // Where the channel lives; by default the per-user private folder.
    std::filesystem::path folder {};

    static unsigned current_user_id();
};

class InstanceChannel {
public:
    // Becomes the running launcher, or, when one already runs, hands it
    // `own` and answers null: the caller then ends. A channel this process
    // was given at its start (`given`, taken in main) makes it the running
    // launcher at once, once its lock proves to be this channel's lock file,
    // held, and its socket the one that listens at this channel's socket
    // file; a given channel that is not is let go. A hand-over
    // that fails is tried once more, and a running launcher that ended
    // meanwhile leaves the channel to this one. One that is still starting is
    // waited for until it answers, as is one whose socket's queue this start
    // waits in or finds full: 30 s at most in all. One that refuses is waited
    // for until it has ended (a few seconds at most), and then this start
    // becomes the running launcher, or hands over to the one that did. Fails
    // with "Unable to reach the running launcher: " and the cause (also when
    // it refused this process, or this process refused it), or with the
    // system's text when the channel cannot be made.
    static Result<std::unique_ptr<InstanceChannel>> claim(
        InstanceChannelOptions options, SecondStart const& own, StartHandles given = {});

    // The channel's lock and listening socket, for the start of the program
    // that takes over from this launcher; empty once passed on.
    std::vector<InheritedHandle> handles() const;

    // The program started with the handles holds the channel now: this
    // launcher takes no start any more (those it is reading are told the
    // channel moved on), and its own copies go, the socket staying where
    // later starts look for it. Answers given afterwards still reach their
    // starts.
    void pass_on();

    // Releases the channel: from here on a new start becomes the running one.
    // Once passed on, it frees nothing.
    ~InstanceChannel();
    InstanceChannel(InstanceChannel const&) = delete;
    InstanceChannel& operator=(InstanceChannel const&) = delete;

    struct State;

private:
    explicit InstanceChannel(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The channel of this process, kept from start-up until it is released.
// Answers as InstanceChannel::claim; true when this process is the running
// launcher, false when it handed over.
Result<bool> claim_single_instance(
    InstanceChannelOptions options, SecondStart const& own, StartHandles given = {});

// Lets go of this process's channel: from here on a new start becomes the
// running one. Safe to call when there is none, and more than once.
void release_single_instance();

// InstanceChannel::handles and pass_on for this process's channel; no
// handles, and nothing done, when there is none.
std::vector<InheritedHandle> single_instance_handles();
void pass_on_single_instance();

} // namespace tervak::platform
