// What the receiver sent and what the SDK made of it, for a technician's
// live view: one PacketTrace for each pen packet the decoding read, one
// FilterDecision for each sample the stroke filter judged. A sink is set
// only while someone looks; without one the pen path pays one atomic load
// a packet.
//
// Threads: the sink is called on the connection's read thread; it must
// not block, and must not call back into the SDK.
#pragma once

#include <cstdint>

namespace vantor {

// How the receiver measured the pen: the form of its packet.
enum class PacketForm : std::uint8_t {
    kDistance = 0,  // two distances, from each end of the bar
    kPosition = 1,  // the position, computed by the receiver
    kTiming = 2,    // two times of flight, in two packets (each is traced)
};

// What the decoding made of a packet.
enum class PacketOutcome : std::uint8_t {
    kSample = 0,     // a pen sample, to the filter
    kNoSample = 1,   // the status byte says there is none (the pen out of reach)
    kButton = 2,     // one of the receiver's own buttons
    kDropped = 3,    // measurements that place the pen nowhere (no triangle with the bar)
    kInvalid = 4,    // not a packet a receiver sends: cut short, a half without its pair
    kFirstHalf = 5,  // the first of a timing sample's two packets: its sample comes with the second
};

struct PacketTrace {
    std::uint32_t sequence = 0;  // counts the pen packets of this connection, from 1
    std::int64_t timeUs = 0;     // when it was read, steady clock
    std::uint8_t packet[8] = {};
    PacketForm form = PacketForm::kDistance;
    PacketOutcome outcome = PacketOutcome::kInvalid;
    std::uint8_t status = 0;  // the status byte as sent
    bool tipDown = false, mainButton = false, secondaryButton = false;
    double measurement1 = 0, measurement2 = 0;  // the two distances or times, or the position's x and y
    double x = 0, y = 0;                        // the decoded position, board units (kSample only)
};

// What the stroke filter did with a sample (by the sequence of its packet).
enum class FilterDecision : std::uint8_t {
    kPassed = 0,         // it left the filter (smoothed by its neighbours)
    kHeld = 1,           // held back: it might be a jump
    kLocked = 2,         // the pen rests: the rest point went out in its place
    kRejectedJump = 3,   // dropped as a jump
    kRejectedSpike = 4,  // dropped as a spike between its neighbours
};
inline constexpr int kFilterDecisionCount = 5;

class PenDiagnosticsSink {
public:
    virtual ~PenDiagnosticsSink() = default;
    virtual void OnPacket(const PacketTrace &trace) = 0;
    virtual void OnFilterDecision(std::uint32_t sequence, FilterDecision decision) = 0;
};

} // namespace vantor
