// The receiver's side of the command protocol, without a link: host packets
// go in, the steps a transport carries out come back (packets to send,
// pauses, a reboot that takes the link down for a while). Behind it the
// receiver's state, which tests set and read, the faults they inject and a
// log of every host packet.
//
// Threads: a transport calls receive/hostWentQuiet/linkDropped from its own
// thread while tests call the rest from theirs; one mutex guards everything.
#pragma once

#include "fault.h"
#include "receiver_protocol.h"
#include "receiver_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skrib::sim {

struct CommandSpec;
struct Reply;

struct Step {
    enum class Kind { Send, Pause, Reboot };
    Kind kind = Kind::Send;
    Packet packet;                         // Send
    std::chrono::milliseconds duration{};  // Pause; Reboot: how long the link stays down
    bool operator==(const Step &) const = default;
};
using Steps = std::vector<Step>;

class ReceiverModel {
public:
    static constexpr std::chrono::milliseconds kDefaultRestartDelay{1000};
    // How long the host must pause to end the data of a command that does not
    // say how much data follows.
    static constexpr std::chrono::milliseconds kOpenEndedDataQuiet{100};

    explicit ReceiverModel(Family family = Family::Classic);

    Family family() const { return family_; }
    const FamilyLayout &layout() const { return layoutOf(family_); }
    std::size_t packetSize() const { return layout().packetSize; }

    // Transport side.
    // One host packet, exactly packetSize() bytes (anything else is logged as
    // a problem and answered with nothing).
    Steps receive(std::span<const std::uint8_t> hostPacket);
    // True while an open-ended data run is being taken: the transport calls
    // hostWentQuiet() once the host has sent nothing for kOpenEndedDataQuiet.
    bool waitsForQuiet() const;
    Steps hostWentQuiet();
    // The host went away or the link dropped: a half-taken exchange is forgotten.
    void linkDropped();
    // Something wrong the transport saw (a partial packet, a write that failed).
    void noteProblem(const std::string &problem);

    // Test side.
    ReceiverState state() const;
    void modify(const std::function<void(ReceiverState &)> &change);
    void injectFault(const Fault &fault);
    void clearFaults();
    std::vector<Fault> faults() const;
    // A mute receiver takes every packet and answers nothing at all.
    void setMute(bool mute);
    bool muted() const;
    // A receiver that a fault left silent answers again only after this:
    // it restarts in the copy it was running (as a restart does when that
    // copy no longer runs), with what the transport must do to its link.
    Steps powerCycle();
    bool hung() const;
    // Bytes a second the line moves each way, as a serial line's baud rate
    // allows (a tenth of it); 0: as fast as the transport goes.
    void setLineRate(unsigned bytesPerSecond);
    unsigned lineRate() const;
    void setRestartDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds restartDelay() const;
    // Every host packet received, in order, as it came.
    std::vector<Packet> hostPackets() const;
    // What the receiver found wrong: malformed or unexpected host packets,
    // refused arguments, transport trouble. Each is also written to stderr.
    std::vector<std::string> problems() const;
    void clearLog();
    Packet penPacket() const;
    // Puts a valid image (its first 56 bytes into the header, then `code`)
    // into firmware copy 1 or 2, or erases it: a receiver in a known state.
    void installFirmware(std::uint8_t copy, std::span<const std::uint8_t> imageBytes,
                         std::span<const std::uint8_t> code);
    void eraseFirmware(std::uint8_t copy);
    // Bytes as the radio module would send them through pass-through, cut
    // as the receiver cuts them now: to send unasked.
    std::vector<Packet> passThroughPackets(std::span<const std::uint8_t> moduleBytes) const;

private:
    struct PendingData {
        const CommandSpec *spec = nullptr;
        Packet command;
        std::vector<Packet> packets;
        std::size_t expected = 0;
        bool openEnded = false;
        std::optional<Fault> fault;
    };

    Steps carryOut(const CommandSpec *spec, const Packet &command, const std::vector<Packet> &hostData,
                   const std::optional<Fault> &fault);
    Steps finishPending();
    Steps stepsFor(const Reply &reply, const std::optional<Fault> &fault, std::uint8_t code) const;
    // The fault for this command, taken when it arrives.
    std::optional<Fault> takeFault(std::uint8_t type, std::uint8_t code, unsigned number);
    // The receiver starts again in `copy` (after a restart in position) or
    // in the copy it ran (after a dropped link).
    void restart(std::uint8_t copy);
    std::optional<Fault> takeModuleFault(const std::string &moduleCommand);
    void passToModule(Reply &reply);
    void problem(std::string text);

    const Family family_;
    mutable std::mutex mutex_;
    ReceiverState state_;
    std::vector<Fault> faults_;
    bool muted_ = false;
    bool hung_ = false;  // silent until power-cycled, as a fault said
    std::chrono::milliseconds restartDelay_ = kDefaultRestartDelay;
    unsigned lineRate_ = 0;
    std::optional<PendingData> pending_;
    std::vector<Packet> hostPackets_;
    std::vector<std::string> problems_;
};

} // namespace skrib::sim
