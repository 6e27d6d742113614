#include "stream_packet_reader.h"

#include "lumo_interface.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vantor {

bool StreamPacketReader::Read(int fd, Packet *out)
{
    if (fd < 0)
        return false;
    // Waiting a little at a time, so the read thread sees a disconnect.
    while (count_ < kPacketSize) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kReadTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return false;
        if (polled == 0) {
            const unsigned char nothing[kPacketSize] = {kNoDataPacketType};
            out->set_data(nothing, kPacketSize);
            return true;
        }
        const ssize_t n = ::read(fd, pending_ + count_, std::size_t(kPacketSize - count_));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;  // the other end closed the stream, or the line hung up
        count_ += int(n);
    }
    out->set_data(pending_, kPacketSize);
    count_ = 0;
    return true;
}

} // namespace vantor
