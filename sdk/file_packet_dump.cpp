#include "file_packet_dump.h"

#include "packet_record.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A recording often goes to a shared folder: a link planted there must
    // not send it elsewhere, and a file of another user is not overwritten.
    // The file is emptied only once it is known to be this user's own.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return Refuse(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        return Refuse("it belongs to another user");
    }
    // (A pipe without a reader was refused by the open: it never blocks the
    // receiver's thread.)
    if (::fcntl(fd, F_SETFL, 0) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        || !(file_ = ::fdopen(fd, "wb"))) {
        const int error = errno;
        ::close(fd);
        return Refuse(std::strerror(error));
    }
    return true;
}

bool FilePacketDump::Refuse(const char *reason)
{
    std::fprintf(stderr, "cannot record to %s: %s; going on without recording\n", path_.c_str(), reason);
    return false;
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
