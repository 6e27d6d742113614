// The pen's diagnostics on their way to the clients that asked for them:
// the SDK's trace of each pen packet and each filter decision, made into
// the protocol's records (types 11 and 12) on the receiver's read thread.
// The service sets one on the receiver's connection while a client wants
// them, and none otherwise.
//
// Threads: OnPacket and OnFilterDecision on the read thread; detach on the
// owner's, after which the records go nowhere (a packet being traced may
// still hold the relay).
#pragma once

#include "pen_diagnostics.h"
#include "protocol.h"

#include <functional>
#include <mutex>

namespace skrib {

class PenDiagnosticsRelay : public vantor::PenDiagnosticsSink {
public:
    using Post = std::function<void(const SkribEvent &)>;
    explicit PenDiagnosticsRelay(Post post) : m_post(std::move(post)) {}

    void OnPacket(const vantor::PacketTrace &trace) override;
    void OnFilterDecision(std::uint32_t sequence, vantor::FilterDecision decision) override;
    void detach();

    static SkribEvent packetRecord(const vantor::PacketTrace &trace);
    static SkribEvent decisionRecord(std::uint32_t sequence, vantor::FilterDecision decision);

private:
    void post(const SkribEvent &event);

    std::mutex m_mutex;
    Post m_post;  // empty once detached
};

} // namespace skrib
