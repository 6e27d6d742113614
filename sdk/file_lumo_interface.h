// Plays a packet recording back in place of a receiver, with the recorded
// pacing. The end of the recording ends the connection like a lost device.
//
// Threads: ReadPacket runs on the connection's read thread and is the only
// reader of the file; Interrupt comes from the thread that disconnects and
// wakes a paced wait (waitMutex_ guards interrupted_); Connect and
// Disconnect run while no read thread is.
#pragma once

#include "lumo_interface.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

namespace vantor {

class FileLumoInterface : public LumoInterface {
public:
    // A recorded delay longer than this (a long idle spell, or a damaged
    // file) is replayed as this.
    static constexpr std::chrono::milliseconds kMaxDelay{60'000};
    // Waits out the delay before a packet; the default sleeps until the
    // delay is over or the read is interrupted.
    using Wait = std::function<void(std::chrono::milliseconds)>;

    explicit FileLumoInterface(const std::string &path);
    ~FileLumoInterface() override;

    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return file_ != nullptr; }
    std::string DevicePath() override { return path_; }
    [[nodiscard]] bool ReadPacket(Packet *out) override;
    // A recording takes no commands: no receiver is there to answer them.
    int WritePacket(const Packet &) override { return -1; }
    void Interrupt() override;

    // Replaces the sleep, for readers that want to see the pacing; an empty
    // one reads without it.
    void set_wait(Wait wait) { wait_ = std::move(wait); }

    bool disconnect_on_eof() const { return disconnectOnEof_; }
    void set_disconnect_on_eof(bool value) { disconnectOnEof_ = value; }

    // A sleep marker of the line form: "SLEEP" followed by milliseconds.
    void ParseLineAndSleep(std::string line);

private:
    std::string path_;
    std::FILE *file_ = nullptr;
    bool disconnectOnEof_ = false;
    Wait wait_;
    // Threads: the read thread waits here; Interrupt comes from the thread
    // that disconnects. The mutex guards interrupted_.
    std::mutex waitMutex_;
    std::condition_variable wakeUp_;
    bool interrupted_ = false;
};

} // namespace vantor
