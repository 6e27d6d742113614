// penkit: a tool for people who work with receivers.
//
//   penkit record FILE [--seconds N]   record the first USB receiver's packets
//   penkit dump FILE                   print a recording, one packet a line
//   penkit play FILE                   replay a recording through a connection
//                                      and print what its consumer receives
//   penkit synth DESCRIPTION FILE      write a recording of the strokes a text
//                                      file describes (see recording_synth.h)
//   penkit locate DESCRIPTION X Y...   print where screen pixels fall in board
//                                      units under the description's geometry
//   penkit serve-tty FILE [--no-delays]
//                                      be a receiver on a serial line: print the
//                                      path of a new pseudo-terminal, wait until
//                                      it is opened and set raw, play the
//                                      recording into it (with its pacing, or
//                                      as fast as the line takes it), then hold
//                                      the line until its reader closes it or
//                                      the tool is interrupted
#include "file_lumo_interface.h"
#include "file_packet_dump.h"
#include "lumo_connection.h"
#include "lumo_connection_manager.h"
#include "packet_record.h"
#include "packet_types.h"
#include "recording_synth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vantor;

namespace {

std::string describePacket(const unsigned char *b)
{
    char text[160];
    switch (b[0]) {
    case kPacketPosition:
    case kPacketPositionAlt:
    case kPacketPositionOrDistance:
    case kPacketDistance:
        if (isPositionForm(b)) {
            const PositionFields p = decodePosition(b);
            std::snprintf(text, sizeof text, "position x=%.2f y=%.2f status=0x%02X tag=%u", p.x, p.y, b[kStatusByte],
                          b[kTagByte]);
        } else {
            const DistanceFields d = decodeDistance(b);
            std::snprintf(text, sizeof text, "distance d1=%.2f d2=%.2f status=0x%02X tag=%u", d.d1, d.d2,
                          b[kStatusByte], b[kTagByte]);
        }
        return text;
    case kPacketTimingFirst:
        std::snprintf(text, sizeof text, "timing t1=%g", double(decodeTiming(b)));
        return text;
    case kPacketTimingSecond:
        std::snprintf(text, sizeof text, "timing t2=%g status=0x%02X tag=%u", double(decodeTiming(b)), b[kStatusByte],
                      b[kTagByte]);
        return text;
    case kPacketShortPosition:
    case kPacketShortPositionAlt: {
        const PositionFields p = decodeShortPosition(b);
        std::snprintf(text, sizeof text, "short position x=%.2f y=%.2f state=%d", p.x, p.y, b[kStatusByte] >> 6);
        return text;
    }
    case kPacketResponse:
    case kPacketResponseAlt:
        return "command response";
    case kNoDataPacketType:
        return "nothing arrived";
    default:
        return "";
    }
}

void printPacket(const char *prefix, const unsigned char *b)
{
    std::printf("%stype 0x%02X  %02X %02X %02X %02X %02X %02X %02X %02X  %s\n", prefix, b[0], b[0], b[1], b[2], b[3],
                b[4], b[5], b[6], b[7], describePacket(b).c_str());
}

int dump(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "penkit: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    PacketRecord record;
    long long clock = 0;
    long count = 0;
    while (std::fread(&record, sizeof record, 1, file) == 1) {
        // The time the replay reaches the packet, which holds each delay to
        // its range; the delay column shows the file as it is.
        clock += std::clamp<long long>(record.delayMs, 0, FileLumoInterface::kMaxDelay.count());
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "%8lld ms  +%-5lld ", clock, static_cast<long long>(record.delayMs));
        printPacket(prefix, record.packet);
        ++count;
    }
    const bool cut = !std::feof(file) || std::ftell(file) % long(sizeof record) != 0;
    std::fclose(file);
    std::printf("%ld packets%s\n", count, cut ? ", the last record cut short" : "");
    return 0;
}

// Waits for the end of a connection (its disconnect callback).
class EndOfConnection {
public:
    void onDisconnect(LumoConnection *)
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Until the connection ends, Ctrl-C, or the limit (0: none) has passed.
    void wait(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (!ended_ && !interrupted && (limit.count() == 0 || std::chrono::steady_clock::now() < deadline))
            changed_.wait_for(lock, std::chrono::milliseconds(100));  // a signal cannot notify
    }
    static inline std::atomic<bool> interrupted{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

class Printer {
public:
    void onPacket(LumoConnection *)
    {
        printPacket("", buffer.data());
        ++count;
    }
    PacketBuffer buffer;
    long count = 0;
};

int play(const char *path)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(path);
    std::unique_ptr<LumoConnection> connection(LumoConnectionManager::instance().MakeConnection(port));
    Printer printer;
    EndOfConnection end;
    if (!connection->SetDataCallbackFunction({kPacketPosition, kPacketUnused4, kPacketUnused5, kPacketPositionAlt,
                                              kPacketDistance, kPacketPositionOrDistance, kPacketTimingFirst,
                                              kPacketTimingSecond, kPacketResponse, kPacketResponseAlt},
                                             &printer, &Printer::onPacket, &printer.buffer)) {
        std::fprintf(stderr, "penkit: cannot take the recording's packets\n");
        return 1;
    }
    connection->SetDisconnectCallback(&end, &EndOfConnection::onDisconnect);
    if (!connection->Connect())
        return 1;
    end.wait(std::chrono::seconds(0));
    connection->Disconnect();
    std::printf("%ld packets received\n", printer.count);
    return 0;
}

int record(const char *path, int seconds)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::USB);
    std::unique_ptr<LumoConnection> connection(LumoConnectionManager::instance().MakeConnection(port));
    if (!connection) {
        std::fprintf(stderr, "penkit: no receiver found on USB\n");
        return 1;
    }
    if (!connection->SetPacketOutput(new FilePacketDump(path))) {
        std::fprintf(stderr, "penkit: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    EndOfConnection end;
    connection->SetDisconnectCallback(&end, &EndOfConnection::onDisconnect);
    if (!connection->Connect())
        return 1;
    std::fprintf(stderr, "recording %s to %s; Ctrl-C ends\n", connection->DevicePath().c_str(), path);
    end.wait(std::chrono::seconds(seconds));
    connection->Disconnect();
    (void)connection->SetPacketOutput(nullptr);  // ends the recording; cannot fail
    LumoConnectionManager::instance().CloseConnection(port);
    return 0;
}

bool readDescription(const char *path, std::string *text)
{
    std::ifstream description(path);
    if (!description) {
        std::fprintf(stderr, "penkit: cannot open %s\n", path);
        return false;
    }
    std::stringstream contents;
    contents << description.rdbuf();
    *text = contents.str();
    return true;
}

int locate(const char *descriptionPath, int count, char **coordinates)
{
    std::string description;
    if (!readDescription(descriptionPath, &description))
        return 1;
    for (int i = 0; i + 1 < count; i += 2) {
        const double x = std::atof(coordinates[i]), y = std::atof(coordinates[i + 1]);
        double bx = 0, by = 0;
        if (!ScreenPointToBoard(description, x, y, &bx, &by)) {
            std::fprintf(stderr, "penkit: %s: cannot read the geometry\n", descriptionPath);
            return 1;
        }
        std::printf("%g %g %.3f %.3f\n", x, y, bx, by);
    }
    return 0;
}

int synth(const char *descriptionPath, const char *path)
{
    std::string text;
    if (!readDescription(descriptionPath, &text))
        return 1;
    const SynthResult result = SynthesizeRecording(text);
    if (!result.error.empty()) {
        std::fprintf(stderr, "penkit: %s: %s\n", descriptionPath, result.error.c_str());
        return 1;
    }
    if (!WriteRecording(path, result.records)) {
        std::fprintf(stderr, "penkit: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::printf("%zu packets written to %s\n", result.records.size(), path);
    return 0;
}

// The reader of the line is ready when it has set the line raw: bytes sent
// before that would be taken as a terminal's typing.
bool waitForRawReader(int master)
{
    termios mode{};
    while (!EndOfConnection::interrupted) {
        if (::tcgetattr(master, &mode) != 0)  // a master shows the mode of its line
            return false;
        if (!(mode.c_lflag & ICANON))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the line takes more bytes; false when its reader has gone or
// the tool is interrupted.
bool waitForRoom(int master)
{
    while (!EndOfConnection::interrupted) {
        pollfd room{master, POLLOUT, 0};
        const int polled = ::poll(&room, 1, 100);
        if (polled > 0)
            return !(room.revents & (POLLHUP | POLLERR));
        if (polled < 0 && errno != EINTR)
            return false;
    }
    return false;
}

int serveTty(const char *path, bool delays)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> recording(std::fopen(path, "rb"), &std::fclose);
    if (!recording) {
        std::fprintf(stderr, "penkit: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "penkit: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", ::ptsname(master));
    std::fflush(stdout);
    if (!waitForRawReader(master))
        return 1;

    long sent = 0;
    PacketRecord record;
    while (!EndOfConnection::interrupted && std::fread(&record, sizeof record, 1, recording.get()) == 1) {
        if (delays)
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::clamp<std::int64_t>(record.delayMs, 0, FileLumoInterface::kMaxDelay.count())));
        int written = 0;
        while (written < kPacketSize && waitForRoom(master)) {
            const ssize_t n = ::write(master, record.packet + written, std::size_t(kPacketSize - written));
            if (n > 0)
                written += int(n);
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        if (written < kPacketSize)
            break;
        ++sent;
    }
    std::fprintf(stderr, "%ld packets sent\n", sent);
    // Held open: a line that hangs up takes what its reader has not read yet.
    while (waitForRoom(master))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(master);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: penkit record FILE [--seconds N] | dump FILE | play FILE | synth DESCRIPTION FILE"
                         " | locate DESCRIPTION X Y... | serve-tty FILE [--no-delays]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    std::signal(SIGINT, [](int) { EndOfConnection::interrupted = true; });
    std::signal(SIGTERM, [](int) { EndOfConnection::interrupted = true; });
    const std::string command = argv[1];
    if (command == "dump")
        return dump(argv[2]);
    if (command == "play")
        return play(argv[2]);
    if (command == "synth" && argc > 3)
        return synth(argv[2], argv[3]);
    if (command == "locate" && argc > 4)
        return locate(argv[2], argc - 3, argv + 3);
    if (command == "serve-tty")
        return serveTty(argv[2], !(argc > 3 && std::strcmp(argv[3], "--no-delays") == 0));
    if (command == "record") {
        const int seconds = argc > 4 && std::strcmp(argv[3], "--seconds") == 0 ? std::atoi(argv[4]) : 0;
        return record(argv[2], seconds);
    }
    return usage();
}
