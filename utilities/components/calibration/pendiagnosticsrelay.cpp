/*
 * Turns the pen SDK's packet traces and filter decisions into protocol event records and hands
 * each one to the posting callback the relay was built with. packetRecord and decisionRecord are
 * static and touch no relay state, so they can build records without a relay; OnPacket and
 * OnFilterDecision build a record and pass it to post. post and detach share one mutex, so a
 * record arriving after detach finds an empty callback and is dropped.
 */
#include "pendiagnosticsrelay.h"

#include <cstring>

namespace skrib {

// The packet bytes are copied with the record's size, so both buffers must match or the copy would
// cut the packet short or read past the trace.
static_assert(sizeof(SkribPenPacketRecord::packet) == sizeof(vantor::PacketTrace::packet));

SkribEvent PenDiagnosticsRelay::packetRecord(const vantor::PacketTrace &trace)
{
    SkribEvent event{};
    SkribPenPacketRecord &record = event.penPacket;
    record.type = SKRIB_EVENT_PEN_PACKET;
    record.sequence = trace.sequence;
    record.timeUs = trace.timeUs;
    std::memcpy(record.packet, trace.packet, sizeof record.packet);
    record.form = std::uint8_t(trace.form);
    record.outcome = std::uint8_t(trace.outcome);
    record.status = trace.status;
    // The three pen flags fold into one byte; for example, tip down with the main button gives
    // kPenTip | kPenMainButton.
    record.pen = std::uint8_t((trace.tipDown ? kPenTip : 0) | (trace.mainButton ? kPenMainButton : 0)
                              | (trace.secondaryButton ? kPenSecondaryButton : 0));
    record.measurement1 = trace.measurement1;
    record.measurement2 = trace.measurement2;
    record.x = trace.x;
    record.y = trace.y;
    return event;
}

SkribEvent PenDiagnosticsRelay::decisionRecord(std::uint32_t sequence, vantor::FilterDecision decision)
{
    SkribEvent event{};
    event.filterDecision.type = SKRIB_EVENT_FILTER_DECISION;
    event.filterDecision.sequence = sequence;
    event.filterDecision.decision = std::int32_t(decision);
    return event;
}

void PenDiagnosticsRelay::OnPacket(const vantor::PacketTrace &trace)
{
    post(packetRecord(trace));
}

void PenDiagnosticsRelay::OnFilterDecision(std::uint32_t sequence, vantor::FilterDecision decision)
{
    post(decisionRecord(sequence, decision));
}

void PenDiagnosticsRelay::post(const SkribEvent &event)
{
    // The callback runs with the lock held, so detach waits for a post already in progress, and no
    // post can start calling the callback after detach returns.
    std::lock_guard lock(m_mutex);
    if (m_post)
        m_post(event);
}

void PenDiagnosticsRelay::detach()
{
    std::lock_guard lock(m_mutex);
    m_post = nullptr;
}

} // namespace skrib
