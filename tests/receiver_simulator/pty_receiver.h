// A simulated receiver on a serial line: a pseudo-terminal whose master side
// a thread of its own serves with a ReceiverModel. The host opens
// devicePath(), a symlink in a private directory that points at the
// current /dev/pts/N; when the receiver reboots (a restart in position, a
// dropped link) the terminal closes, the symlink disappears for the restart
// delay, and comes back pointing at a new terminal.
//
// Threads: the serving thread owns the terminal and calls the model; tests
// call the public functions from any thread. `mutex_` guards the terminal
// path, the link generation and the queue of unsolicited packets.
#pragma once

#include "receiver_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace skrib::sim {

class PtyReceiver {
public:
    explicit PtyReceiver(ReceiverModel &model);
    ~PtyReceiver();
    PtyReceiver(const PtyReceiver &) = delete;
    PtyReceiver &operator=(const PtyReceiver &) = delete;

    // Opens the first terminal, makes the path and starts serving. False,
    // with the reason in `error`, when it cannot.
    bool start(std::string *error = nullptr);
    // Serves the device's side of an emulated device node instead (umockdev's
    // hidraw node: a USB receiver), a copy of deviceSide; there is no path,
    // and a restart ends the serving (the node is the emulation's to remove).
    bool startOnDevice(int deviceSide, std::string *error = nullptr);
    // Takes the link down, ends the thread and removes the path. Safe to call twice.
    void stop();

    // The stable path the host opens; it does not exist while the receiver reboots.
    const std::string &devicePath() const { return linkPath_; }
    // The terminal behind it now; empty while the receiver reboots.
    std::string terminalPath() const;
    // 1 once started, one more each time the link comes back after a reboot.
    unsigned linkGeneration() const;
    bool waitForLinkGeneration(unsigned generation, std::chrono::milliseconds timeout) const;
    // A packet the receiver sends unasked (pen data), between the packets of replies.
    void sendUnsolicited(const Packet &packet);
    // The receiver is unplugged and plugged in again (ReceiverModel::powerCycle):
    // its link goes down and comes back after the restart delay.
    void powerCycle();

private:
    void serve();
    bool openTerminal(std::string *error);
    void closeTerminal();
    void carryOut(const Steps &steps);
    bool sendPacket(const Packet &packet);
    // Waits the time `bytes` take on a line of the model's line rate.
    void pace(std::size_t bytes);
    void sendQueued();
    // Sleeps until `deadline` or stop, sending unsolicited packets meanwhile;
    // false when stopping.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    // True once the host has closed its side of the terminal.
    bool hostLeft() const;
    void waitForHostToLetGo();
    void wake();
    void drainWake();
    void hostGone();

    ReceiverModel &model_;
    bool onDevice_ = false;  // serving an emulated device node, not a terminal of its own
    std::string directory_;
    std::string linkPath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> powerCycleAsked_{false};
    int wakeFd_ = -1;
    // Serving thread only (and start/stop around it).
    int master_ = -1;
    std::vector<std::uint8_t> partial_;
    bool hostPresent_ = false;
    std::chrono::steady_clock::time_point linkBackAt_;

    mutable std::mutex mutex_;
    mutable std::condition_variable linkChanged_;
    std::string terminalPath_;
    unsigned generation_ = 0;
    std::deque<Packet> unsolicited_;
};

} // namespace skrib::sim
