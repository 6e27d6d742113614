// The receiver draws: a packet recording (the SDK's format) played as the
// pen packets the receiver sends unasked, each after its recorded delay,
// between the packets of the replies to the host's commands.
//
// Threads: a thread of its own plays; start, wait and the destructor come
// from the owner's thread.
#pragma once

#include "pty_receiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace skrib::sim {

class PenPlayer {
public:
    explicit PenPlayer(PtyReceiver &receiver) : receiver_(receiver) {}
    ~PenPlayer();
    PenPlayer(const PenPlayer &) = delete;
    PenPlayer &operator=(const PenPlayer &) = delete;

    // Starts playing the recording at path; false, with the reason, when it
    // cannot be read or another one still plays.
    bool start(const std::string &path, std::string *error);
    // Waits until the recording has played; the packets sent.
    bool waitUntilPlayed(std::chrono::milliseconds limit, std::size_t *sent);

private:
    void stop();

    PtyReceiver &receiver_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool playing_ = false;
    std::size_t sent_ = 0;
};

} // namespace skrib::sim
