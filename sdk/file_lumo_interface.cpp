#include "file_lumo_interface.h"

#include "packet_record.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantor {

FileLumoInterface::FileLumoInterface(const std::string &path) : path_(path) {}

FileLumoInterface::~FileLumoInterface()
{
    Disconnect();
}

bool FileLumoInterface::Connect()
{
    Disconnect();
    file_ = std::fopen(path_.c_str(), "rb");
    return file_ != nullptr;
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
    std::fprintf(stderr, "sleeping for %lldms\n", static_cast<long long>(record.delayMs));
    const auto start = Clock::now();
    if (record.delayMs > 0)
        std::this_thread::sleep_until(start + std::chrono::milliseconds(record.delayMs));
    const long long slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::fprintf(stderr, "actually slept for %lld ms\n", slept);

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
