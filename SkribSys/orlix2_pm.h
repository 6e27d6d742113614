// The port manager of the second receiver family, whose packets are 64
// bytes: a serial line (or a descriptor given at construction) like
// CSerial_PM's, with the 64-byte write the second family's exchanges use.
#pragma once

#include "packets.h"
#include "serial_pm.h"

class SKRIBSYS_API COrlix2PortManager : public CSerial_PM {
public:
    explicit COrlix2PortManager(const char *port, int fd = -1)
        : CSerial_PM(port, fd, int(skribsys::kOrlixPacketSize))
    {
    }
    // Writes length bytes as 64-byte packets, the last one zero-padded.
    [[nodiscard]] virtual bool WriteOrlixPackets(unsigned char *data, unsigned int length);
};
