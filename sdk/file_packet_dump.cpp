#include "file_packet_dump.h"

#include "packet_record.h"

#include <cerrno>
#include <cstring>

namespace vantor {

FilePacketDump::FilePacketDump(const std::string &path) : path_(path) {}

FilePacketDump::~FilePacketDump()
{
    if (file_)
        std::fclose(file_);
}

bool FilePacketDump::OpenStream()
{
    if (path_.empty())
        return false;
    file_ = std::fopen(path_.c_str(), "wb");
    return file_ != nullptr;
}

int FilePacketDump::WritePacket(const Packet &packet)
{
    if (!file_)
        return 0;
    const auto now = std::chrono::system_clock::now();
    if (first_) {
        lastTime_ = now;
        first_ = false;
    }
    PacketRecord record{};
    record.delayMs = std::chrono::duration_cast<std::chrono::microseconds>(now - lastTime_).count() / 1000;
    std::memcpy(record.packet, packet.data(), std::size_t(std::min(packet.size(), kPacketSize)));
    lastTime_ = now;

    const bool written = std::fwrite(&record, sizeof record, 1, file_) == 1 && std::fflush(file_) == 0;
    if (!written) {
        // A full disk or a vanished medium: say so once and stop recording;
        // the pen goes on working.
        std::fprintf(stderr, "recording to %s stopped: %s\n", path_.c_str(), std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
        return 0;
    }
    return int(sizeof record);
}

} // namespace vantor
