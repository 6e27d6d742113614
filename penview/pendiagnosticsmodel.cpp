/*
 * Turns the service's diagnostics records into the model's views. Pen packet records become
 * PacketViews kept in sequence order, and filter decision records attach a Decision to the packet
 * with that sequence. Pointer event records replace the last pointer summary. Position records are
 * appended to the stroke. Each append trims packets and stroke to kHistoryUs before the newest
 * time, and each accepted change emits changed(). The counts keep growing across trims and link
 * restarts; only clear() resets them.
 */
#include "pendiagnosticsmodel.h"

#include "protocol.h"
#include "recordtext.h"

#include <algorithm>
#include <cstring>

namespace skrib::penview {

namespace {
// The name tables and counts below rely on each enum running up to count − 1, its last value being
// the highest.
static_assert(int(Outcome::kFirstHalf) + 1 == kOutcomeCount);
static_assert(int(Decision::kRejectedSpike) + 1 == kDecisionCount);

} // namespace

const char *outcomeName(Outcome outcome)
{
    static constexpr const char *kNames[kOutcomeCount] = {"sample", "no sample", "button", "dropped", "invalid",
                                                               "first half"};
    // The modulo keeps the index inside the table for any value; 7, for one, names "no sample".
    return kNames[int(outcome) % kOutcomeCount];
}

const char *decisionName(Decision decision)
{
    static constexpr const char *kNames[kDecisionCount] = {"passed", "held", "locked", "rejected: jump",
                                                           "rejected: spike"};
    return kNames[int(decision) % kDecisionCount];
}

void PenDiagnosticsModel::take(const FramedRecord &record)
{
    if (record.type == SKRIB_EVENT_PEN_PACKET) {
        PacketView view;
        // Each field is read at its offset in the record struct, so this follows that struct's
        // layout.
        view.sequence = std::uint32_t(record.word(offsetof(SkribPenPacketRecord, sequence)));
        view.timeUs = record.field<std::int64_t>(offsetof(SkribPenPacketRecord, timeUs));
        for (std::size_t i = 0; i < view.packet.size(); ++i)
            view.packet[i] = record.byte(offsetof(SkribPenPacketRecord, packet) + i);
        view.form = record.byte(offsetof(SkribPenPacketRecord, form));
        const std::uint8_t outcome = record.byte(offsetof(SkribPenPacketRecord, outcome));
        // An outcome byte beyond the known ones is shown and counted as invalid.
        view.outcome = outcome < kOutcomeCount ? Outcome(outcome) : Outcome::kInvalid;
        view.status = record.byte(offsetof(SkribPenPacketRecord, status));
        const std::uint8_t pen = record.byte(offsetof(SkribPenPacketRecord, pen));
        // The three pen flags come from one byte by masks; the window shows them for samples only.
        view.tip = pen & kPenTip;
        view.mainButton = pen & kPenMainButton;
        view.secondaryButton = pen & kPenSecondaryButton;
        view.measurement1 = record.field<double>(offsetof(SkribPenPacketRecord, measurement1));
        view.measurement2 = record.field<double>(offsetof(SkribPenPacketRecord, measurement2));
        view.position = {record.field<double>(offsetof(SkribPenPacketRecord, x)),
                         record.field<double>(offsetof(SkribPenPacketRecord, y))};
        // Counted before the restart check below, so the totals include packets of earlier links.
        ++m_counts.packets;
        ++m_counts.outcomes[int(view.outcome)];
        // The receiver's link opened again: its packets are counted anew.
        if (!m_packets.empty() && view.sequence <= m_packets.back().sequence)
            m_packets.clear();
        // After that check, a sequence not above the newest one empties the history, which keeps
        // m_packets rising for find()'s binary search. After 500, a packet numbered 3 leaves only
        // packet 3.
        m_packets.push_back(view);
        // Trimmed against the newest packet's time.
        forget(view.timeUs);
        emit changed();
    } else if (record.type == SKRIB_EVENT_FILTER_DECISION) {
        const std::int32_t decision = record.word(offsetof(SkribFilterDecisionRecord, decision));
        // An unknown decision is neither counted nor stored, and changed() is not emitted.
        if (decision < 0 || decision >= kDecisionCount)
            return;  // a decision this view does not know
        // Counted even when its packet is no longer held, such as one older than the history.
        ++m_counts.decisions[decision];
        const auto sequence = std::uint32_t(record.word(offsetof(SkribFilterDecisionRecord, sequence)));
        // A later decision on the same sequence overwrites the earlier one, so a packet shows the
        // filter's last word.
        if (PacketView *judged = find(sequence))
            judged->decision = Decision(decision);
        emit changed();
    } else if (record.type == SKRIB_EVENT_POINTER_EVENTS) {
        PointerEventsView events;
        events.moves = std::uint32_t(record.word(offsetof(SkribPointerEventsRecord, moves)));
        events.presses = std::uint32_t(record.word(offsetof(SkribPointerEventsRecord, presses)));
        events.releases = std::uint32_t(record.word(offsetof(SkribPointerEventsRecord, releases)));
        events.last = {record.word(offsetof(SkribPointerEventsRecord, x)),
                       record.word(offsetof(SkribPointerEventsRecord, y))};
        events.timeUs = record.field<std::int64_t>(offsetof(SkribPointerEventsRecord, timeUs));
        constexpr std::size_t kBackEnd = offsetof(SkribPointerEventsRecord, backEnd);
        constexpr std::size_t kBackEndSize = sizeof SkribPointerEventsRecord::backEnd;
        // The back-end name is read only when all of its bytes are present; otherwise it stays
        // empty.
        if (record.bytes.size() >= kBackEnd + kBackEndSize)
            events.backEnd = recordText(reinterpret_cast<const char *>(record.bytes.data() + kBackEnd), kBackEndSize);
        m_pointerEvents = events;
        emit changed();
    }
}

void PenDiagnosticsModel::takePosition(double x, double y, bool down, std::int64_t timeUs)
{
    // Kept in arrival order; trimming drops from the front only while the front is too old.
    m_stroke.push_back({timeUs, {x, y}, down});
    forget(timeUs);
    emit changed();
}

void PenDiagnosticsModel::clear()
{
    // The pointer events are kept; only the counts, packets and stroke are emptied.
    m_counts = {};
    m_packets.clear();
    m_stroke.clear();
    emit changed();
}

PacketView *PenDiagnosticsModel::find(std::uint32_t sequence)
{
    // The sequences rise (a new link starts the history anew).
    const auto found = std::lower_bound(m_packets.begin(), m_packets.end(), sequence,
                                        [](const PacketView &p, std::uint32_t s) { return p.sequence < s; });
    // lower_bound finds the first packet whose sequence is not below the one sought; it is the
    // match only if equal. Null when the packet was trimmed or never came.
    return found != m_packets.end() && found->sequence == sequence ? &*found : nullptr;
}

const PacketView *PenDiagnosticsModel::packet(std::uint32_t sequence) const
{
    // The search changes nothing, so casting away const only shares one implementation.
    return const_cast<PenDiagnosticsModel *>(this)->find(sequence);
}

int PenDiagnosticsModel::packetsPerSecond(std::int64_t nowUs) const
{
    // Packets newer than one second before nowUs; the scan walks the whole deque, five seconds of
    // history at most.
    return int(std::count_if(m_packets.rbegin(), m_packets.rend(),
                             [&](const PacketView &p) { return p.timeUs > nowUs - kRateWindowUs; }));
}

std::optional<std::int64_t> PenDiagnosticsModel::sinceLastPacketUs(std::int64_t nowUs) const
{
    if (m_packets.empty())
        return std::nullopt;
    // Clamped at zero should nowUs be earlier than the packet's time.
    return std::max<std::int64_t>(0, nowUs - m_packets.back().timeUs);
}

void PenDiagnosticsModel::forget(std::int64_t nowUs)
{
    // Keeps entries at most 5 s older than nowUs: at nowUs 12 000 000, those before 7 000 000 go.
    while (!m_packets.empty() && m_packets.front().timeUs < nowUs - kHistoryUs)
        m_packets.pop_front();
    while (!m_stroke.empty() && m_stroke.front().timeUs < nowUs - kHistoryUs)
        m_stroke.pop_front();
}

} // namespace skrib::penview
