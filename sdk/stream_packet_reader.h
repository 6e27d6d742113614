// Gathers 8-byte packets from a byte stream (an RFCOMM socket, a serial
// line): a stream keeps no packet boundaries, so a packet may arrive in
// pieces.
//
// Threads: one reader at a time (the connection's read thread); Reset runs
// while no read is in progress.
#pragma once

#include "packet.h"

namespace vantor {

class StreamPacketReader {
public:
    // The contract of LumoInterface::ReadPacket: a whole packet, or one of
    // type kNoDataPacketType when nothing completed one for kReadTimeoutMs;
    // false when the stream has ended or failed.
    [[nodiscard]] bool Read(int fd, Packet *out);
    // Forgets a packet's bytes read so far (a new stream starts clean).
    void Reset() { count_ = 0; }

private:
    unsigned char pending_[kPacketSize] = {};
    int count_ = 0;
};

} // namespace vantor
