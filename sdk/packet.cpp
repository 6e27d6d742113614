/*
 * Wraps one PacketBuffer: the type is byte 0, and validity means non-empty and not the no-data
 * marker.
 */
#include "packet.h"

#include <cassert>

namespace vantor {

Packet::Packet(const PacketBuffer &data) : data_(data)
{
    assert(!data_.IsEmpty());
}

void Packet::set_data(const unsigned char *bytes, int n)
{
    data_.Clear();
    data_.Append(bytes, n);
}

void Packet::set_data(const PacketBuffer &data)
{
    data_ = data;
}

unsigned char Packet::type() const
{
    // Reads byte 0 unchecked, so the buffer must not be empty.
    return data_[0];
}

bool Packet::isValid() const
{
    return !data_.IsEmpty() && data_[0] != kNoDataPacketType;
}

} // namespace vantor
