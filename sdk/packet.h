// One receiver packet: the 8 bytes as received or to be sent.
#pragma once

#include "buffer.h"

namespace vantor {

// Byte 0 of a packet that a transport made because a read brought nothing.
inline constexpr unsigned char kNoDataPacketType = 0xFF;
inline constexpr int kPacketSize = 8;

class Packet {
public:
    Packet() = default;
    explicit Packet(const PacketBuffer &data);

    void set_data(const unsigned char *bytes, int n);
    void set_data(const PacketBuffer &data);

    const unsigned char *data() const { return data_.data(); }
    int size() const { return data_.size(); }
    const PacketBuffer &buffer() const { return data_; }
    unsigned char type() const;
    // Holds a byte, and is no "nothing arrived" marker.
    bool isValid() const;

private:
    PacketBuffer data_;
};

} // namespace vantor
