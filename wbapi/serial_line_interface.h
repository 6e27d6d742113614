// A receiver on a serial line: a raw 9600-baud line carrying the
// receiver's 8-byte packets both ways, with no framing.
//
// Threads: as every transport's (lumo_interface.h): ReadPacket on the
// connection's read thread, which may also disconnect when the line hangs
// up while another thread writes a command; fdMutex_ keeps the descriptor
// from being closed under a write.
#pragma once

#include "lumo_interface.h"
#include "stream_packet_reader.h"

#include <mutex>
#include <string>

namespace skrib::wbapi {

class SerialLineInterface : public vantor::LumoInterface {
public:
    static constexpr int kBaudRate = 9600;
    // A write the line does not take within this long is given up.
    static constexpr int kWriteTimeoutMs = 1000;

    explicit SerialLineInterface(const std::string &path);
    ~SerialLineInterface() override;

    // Opens the line. Only a terminal is taken: the path comes from stored
    // settings, and anything else (a file, a link to one) is no receiver.
    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    std::string DevicePath() override { return path_; }
    [[nodiscard]] bool ReadPacket(vantor::Packet *out) override { return reader_.Read(fd_, out); }
    int WritePacket(const vantor::Packet &packet) override;

private:
    std::string path_;
    std::mutex fdMutex_;  // guards fd_'s changes and the writes; the read thread reads it unlocked
    int fd_ = -1;
    vantor::StreamPacketReader reader_;
};

} // namespace skrib::wbapi
