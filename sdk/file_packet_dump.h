// Records the packets a connection receives into a file (see
// packet_record.h), timed as they arrived.
//
// Threads: WritePacket runs on the connection's read thread under its data
// mutex.
#pragma once

#include "packet_output_stream.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vantor {

class FilePacketDump : public PacketOutputStream {
public:
    explicit FilePacketDump(const std::string &path);
    ~FilePacketDump() override;

    // False, said once on standard error with the path and the reason, when
    // the file cannot be this user's recording.
    [[nodiscard]] bool OpenStream() override;
    int WritePacket(const Packet &packet) override;

private:
    bool Refuse(const char *reason);

    std::string path_;
    std::FILE *file_ = nullptr;
    bool first_ = true;
    std::chrono::system_clock::time_point lastTime_;
};

} // namespace vantor
