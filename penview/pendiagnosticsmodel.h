// What the pen view shows, as data: the receiver's pen packets of the last
// seconds as the decoding read them, each with the stroke filter's last
// decision on it, the filtered stroke the service sent, and the counts and
// rates a technician reads. Fed by the service's diagnostics records (a
// SkribMonitor that asked for them) and its position records.
//
// Threads: the thread that owns it (the view's main thread).
#pragma once

#include "recordframer.h"
#include "steadyclock.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace skrib::penview {

// The SDK's PacketOutcome and FilterDecision, as the records carry them.
enum class Outcome : std::uint8_t { kSample = 0, kNoSample = 1, kButton = 2, kDropped = 3, kInvalid = 4, kFirstHalf = 5 };
enum class Decision : std::uint8_t { kPassed = 0, kHeld = 1, kLocked = 2, kRejectedJump = 3, kRejectedSpike = 4 };
inline constexpr int kOutcomeCount = 6, kDecisionCount = 5;
const char *outcomeName(Outcome outcome);
const char *decisionName(Decision decision);

struct PacketView {
    std::uint32_t sequence = 0;
    std::int64_t timeUs = 0;
    std::array<std::uint8_t, 8> packet{};
    std::uint8_t form = 0;  // 0 distances, 1 position, 2 times
    Outcome outcome = Outcome::kInvalid;
    std::uint8_t status = 0;
    bool tip = false, mainButton = false, secondaryButton = false;
    double measurement1 = 0, measurement2 = 0;
    QPointF position;                 // board units (a sample only)
    std::optional<Decision> decision;  // the filter's last word on it
};

// The pointer events the mouse driver made, as it last told the service.
struct PointerEventsView {
    std::uint32_t moves = 0, presses = 0, releases = 0;
    QPoint last;  // desktop pixels
    std::int64_t timeUs = 0;
    QString backEnd;
};

struct StrokePoint {
    std::int64_t timeUs;
    QPointF position;  // board units
    bool down;
};

class PenDiagnosticsModel : public QObject {
    Q_OBJECT
public:
    // What the board shows: the last few seconds.
    static constexpr std::int64_t kHistoryUs = 5'000'000;
    // Packets a second: those of the last second.
    static constexpr std::int64_t kRateWindowUs = 1'000'000;

    struct Counts {
        int packets = 0;
        std::array<int, kOutcomeCount> outcomes{};
        std::array<int, kDecisionCount> decisions{};  // each decision made, on any sample
        int rejections() const
        {
            return decisions[int(Decision::kRejectedJump)] + decisions[int(Decision::kRejectedSpike)];
        }
    };

    // A diagnostics record (types 11, 12 and 13); others are not its.
    void take(const FramedRecord &record);
    // A position record of a device-units subscription: the filtered stroke.
    void takePosition(double x, double y, bool down, std::int64_t timeUs);
    void clear();

    const Counts &counts() const { return m_counts; }
    const std::deque<PacketView> &packets() const { return m_packets; }
    const std::deque<StrokePoint> &stroke() const { return m_stroke; }
    const PacketView *packet(std::uint32_t sequence) const;
    // None until the mouse driver tells of its first.
    const std::optional<PointerEventsView> &pointerEvents() const { return m_pointerEvents; }
    // Packets in the rate window up to nowUs.
    int packetsPerSecond(std::int64_t nowUs) const;
    // Since the newest packet; nothing before the first.
    std::optional<std::int64_t> sinceLastPacketUs(std::int64_t nowUs) const;

signals:
    void changed();

private:
    void forget(std::int64_t nowUs);
    PacketView *find(std::uint32_t sequence);

    Counts m_counts;
    std::deque<PacketView> m_packets;  // by sequence, oldest first
    std::deque<StrokePoint> m_stroke;
    std::optional<PointerEventsView> m_pointerEvents;
};

} // namespace skrib::penview
