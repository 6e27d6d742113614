#include "file_lumo_interface.h"

#include "packet_record.h"
#include "trace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

FileLumoInterface::FileLumoInterface(const std::string &path)
    : path_(path), wait_([this](std::chrono::milliseconds delay) {
          std::unique_lock lock(waitMutex_);
          wakeUp_.wait_for(lock, delay, [this] { return interrupted_; });
      })
{
}

FileLumoInterface::~FileLumoInterface()
{
    Disconnect();
}

bool FileLumoInterface::Connect()
{
    Disconnect();
    {
        std::lock_guard lock(waitMutex_);
        interrupted_ = false;
    }
    // Only a regular file plays: a FIFO would block the open (and the
    // search with it), a device would never end.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "recording %s: no regular file, not played\n", path_.c_str());
        ::close(fd);
        return false;
    }
    if (::fcntl(fd, F_SETFL, 0) != 0 || !(file_ = ::fdopen(fd, "rb"))) {
        ::close(fd);
        return false;
    }
    return true;
}

void FileLumoInterface::Interrupt()
{
    std::lock_guard lock(waitMutex_);
    interrupted_ = true;
    wakeUp_.notify_all();
}

void FileLumoInterface::Disconnect()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool FileLumoInterface::ReadPacket(Packet *out)
{
    if (!file_)
        return false;
    // A record cut short (or none at all) ends the replay at the last whole one.
    PacketRecord record;
    if (std::fread(&record, sizeof record, 1, file_) != 1)
        return false;

    using Clock = std::chrono::steady_clock;
    // Held to the range before it becomes a duration: a delay of a damaged
    // file would overflow the clock's nanoseconds, or stall the replay for
    // good.
    const std::chrono::milliseconds delay{std::clamp<std::int64_t>(record.delayMs, 0, kMaxDelay.count())};
    PENKIT_TRACE("sleeping for %lldms\n", static_cast<long long>(delay.count()));
    const auto start = Clock::now();
    if (delay.count() > 0 && wait_)
        wait_(delay);
    const long long slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    PENKIT_TRACE("actually slept for %lld ms\n", slept);
    {
        std::lock_guard lock(waitMutex_);
        if (interrupted_)
            return false;  // closing: the packet after the pause is not wanted
    }

    out->set_data(record.packet, kPacketSize);
    return true;
}

void FileLumoInterface::ParseLineAndSleep(std::string line)
{
    const std::size_t start = line.find_first_not_of("SLEEP");
    if (start != std::string::npos) {
        const char *digits = line.c_str() + start;
        char *end = nullptr;
        errno = 0;
        const long long ms = std::strtoll(digits, &end, 10);
        if (end != digits && errno != ERANGE && ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
    }
    std::fprintf(stderr, "void vantor::FileLumoInterface::ParseLineAndSleep(std::string): sleep marker had invalid formatting");
}

} // namespace vantor
