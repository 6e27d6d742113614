/*
 * Sends a buffer as whole 64-byte packets: each part is copied into a zeroed packet, so a short
 * last part goes out padded, and the first failed write ends it.
 */
#include "orlix2_pm.h"

#include <algorithm>
#include <cstring>

bool COrlix2PortManager::WriteOrlixPackets(unsigned char *data, unsigned int length)
{
    unsigned char packet[skribsys::kOrlixPacketSize];
    for (unsigned int done = 0; done < length; done += skribsys::kOrlixPacketSize) {
        const unsigned int part = std::min<unsigned int>(length - done, skribsys::kOrlixPacketSize);
        std::memset(packet, 0, sizeof packet);
        std::memcpy(packet, data + done, part);
        if (!WriteToSkrib(packet, sizeof packet))
            return false;
    }
    return true;
}
