// skrib-debug-events [--format N] [--kind N] [--count N] [--send CODE]...
//
// Connects to the pen driver service, subscribes, and prints every record
// the service sends, one line each: the time, the record's name and its
// fields. Waits for the service when it is not running yet; ends when the
// service closes the connection or after --count records. Each --send sends
// a command without data after the subscription (in the byte order its code
// travels in), to see what the service answers.
#include "protocol.h"
#include "recordframer.h"
#include "serviceownercheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace skrib;

namespace {

// Copies a fixed-size text field that may have no terminating zero: strnlen stops at the field's
// size, so an 8-byte field holding eight letters gives an 8-character string, and a field with a
// zero at index 3 gives 3 characters.
std::string textOf(const char *field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The event record's bytes as its structure (zero past what arrived).
SkribEvent eventOf(const FramedRecord &r)
{
    // Zero-initialising the union means a record shorter than the structure leaves the unread
    // fields at 0. Capping the copy at sizeof event.bytes keeps a longer record from writing past
    // the union.
    SkribEvent event{};
    std::memcpy(event.bytes, r.bytes.data(), std::min(r.bytes.size(), sizeof event.bytes));
    return event;
}

// The payload word of a reply.
std::int32_t replyWord(const FramedRecord &r, std::size_t index) { return r.word(replyWordOffset(index)); }

// Only ever called from the three relayed-command cases in printRecord, so the "?" fallback is not
// reached from there.
const char *relayName(std::int32_t code)
{
    switch (code) {
    case SKRIB_COMMAND_TOGGLE_TOOL_PALETTE: return "SKRIB_COMMAND_TOGGLE_TOOL_PALETTE";
    case SKRIB_COMMAND_RELAY: return "SKRIB_COMMAND_RELAY";
    case SKRIB_COMMAND_TOGGLE_SCRAPBOOK: return "SKRIB_COMMAND_TOGGLE_SCRAPBOOK";
    default: return "?";
    }
}

void printRecord(const FramedRecord &r)
{
    // Wall-clock time of arrival at this program, not a time carried in the record.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The millisecond part is the epoch milliseconds modulo 1000; for example, 1700000000123 ms
    // gives 123, printed as ".123".
    const int millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // "HH:MM:SS" needs 8 characters plus the terminator, so 16 bytes leaves room.
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&seconds));
    std::printf("%s.%03d ", clock, millis);

    // Decoded once for the structured cases. The reply-style cases below read words straight from
    // the framed bytes through r.word instead.
    const SkribEvent event = eventOf(r);
    switch (r.type) {
    case SKRIB_EVENT_POSITION: {
        const SkribPositionRecord &p = event.position;
        std::printf("SKRIB_EVENT_POSITION x=%d y=%d deviceButtons=%d tool=%d released=%d mask=%d calibrating=%d "
                    "x2=%d y2=%d\n",
                    p.x, p.y, p.deviceButtons, p.toolCode, p.released, p.buttonMask, p.calibrating, p.x2, p.y2);
        break;
    }
    case SKRIB_EVENT_STATUS: {
        const SkribStatusRecord &s = event.status;
        std::printf("SKRIB_EVENT_STATUS connected=%d locked=%d batteryLow=%d paletteVisible=%d "
                    "scrapbookVisible=%d preferencesRunning=%d interfaceType=%d hardwareType=%d "
                    "hardwareModel=%d calibrating=%d calibratedMonitorMissing=%d",
                    s.connected, s.locked, s.batteryLow, s.paletteVisible, s.scrapbookVisible, s.preferencesRunning,
                    s.interfaceType, s.hardwareType, s.hardwareModel, s.calibrating, s.calibratedMonitorMissing);
        // The monitor name is printed only when the flag says the calibrated monitor is missing.
        if (s.calibratedMonitorMissing)
            std::printf(" calibratedMonitor=\"%s\"",
                        textOf(s.calibratedMonitorName, sizeof s.calibratedMonitorName).c_str());
        std::printf("\n");
        break;
    }
    case SKRIB_EVENT_HW_INFO: {
        const SkribHardwareInfoRecord &h = event.hardwareInfo;  // big-endian words
        std::printf("SKRIB_EVENT_HW_INFO firmware=\"%s\" oem=\"%s\" hardwareId=%d value112=%d value116=%d "
                    "deviceType=%d\n",
                    textOf(h.firmwareVersion, sizeof h.firmwareVersion).c_str(),
                    textOf(h.oemName, sizeof h.oemName).c_str(), netWord(h.hardwareId), netWord(h.value112),
                    netWord(h.value116), netWord(h.deviceType));
        break;
    }
    case SKRIB_EVENT_TOGGLE_PALETTE:
        std::printf("SKRIB_EVENT_TOGGLE_PALETTE x=%d y=%d\n", event.palette.x, event.palette.y);
        break;
    case SKRIB_EVENT_DR_BUTTON:
        std::printf("SKRIB_EVENT_DR_BUTTON button=%d oemHardwareId=%d\n", event.button.button,
                    event.button.oemHardwareId);
        break;
    case SKRIB_EVENT_WENBOARD_BUTTON:
        std::printf("SKRIB_EVENT_WENBOARD_BUTTON button=%d\n", event.button.button);
        break;
    case SKRIB_EVENT_DIAGNOSTICS:
        // The length comes from the reply header, followed by the first four payload words.
        std::printf("SKRIB_EVENT_DIAGNOSTICS length=%d results=%d,%d,%d,%d\n",
                    r.word(offsetof(SkribReplyHeader, length)), replyWord(r, 0), replyWord(r, 1), replyWord(r, 2),
                    replyWord(r, 3));
        break;
    case SKRIB_EVENT_DEVICE_INFO:
        // The product id goes through unsigned because %04X expects an unsigned value. It is then
        // shown as at least four hex digits, for example 0x00A1.
        std::printf("SKRIB_EVENT_DEVICE_INFO length=%d productId=0x%04X hardwareVersion=%d mcuVersion=%d "
                    "batteryLow=%d batteryHigh=%d modelAndUsbStatus=%d temperature=%d\n",
                    r.word(offsetof(SkribReplyHeader, length)), unsigned(replyWord(r, SKRIB_DEVICE_INFO_PRODUCT_ID)),
                    replyWord(r, SKRIB_DEVICE_INFO_HARDWARE_VERSION), replyWord(r, SKRIB_DEVICE_INFO_MCU_VERSION),
                    replyWord(r, SKRIB_DEVICE_INFO_BATTERY_LOW), replyWord(r, SKRIB_DEVICE_INFO_BATTERY_HIGH),
                    replyWord(r, SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS),
                    replyWord(r, SKRIB_DEVICE_INFO_TEMPERATURE));
        break;
    case SKRIB_EVENT_POWER_DOWN_MODE:
        std::printf("SKRIB_EVENT_POWER_DOWN_MODE length=%d mode=%d\n", r.word(offsetof(SkribReplyHeader, length)),
                    replyWord(r, 0));
        break;
    // A record whose type equals one of these command codes is something the service forwarded
    // back. It is printed by name rather than decoded.
    case SKRIB_COMMAND_TOGGLE_TOOL_PALETTE:
    case SKRIB_COMMAND_RELAY:
    case SKRIB_COMMAND_TOGGLE_SCRAPBOOK:
        std::printf("relayed command %d (%s)\n", r.type, relayName(r.type));
        break;
    default:
        // Unrecognised types still produce a line with their size, so nothing received is silently
        // dropped.
        std::printf("unknown record type %d (%zu bytes)\n", r.type, r.bytes.size());
        break;
    }
    std::fflush(stdout);
}

// A connection to this user's service; -1 when there is none, or when the
// port is held by another user's program (said once by the check).
int connectToService(ServiceOwnerCheck &ownerCheck)
{
    // SOCK_CLOEXEC keeps the descriptor from leaking into any program this process might execute.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kServicePort);
    ::inet_pton(AF_INET, kServiceAddress, &address.sin_addr);
    // The owner check runs only after connect succeeds, because && short-circuits. When either
    // step fails, the descriptor is closed below, so the retry loop in main does not accumulate
    // open sockets.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ownerCheck.accepts(fd))
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

// Parses options, connects (retrying until the service appears), subscribes, sends the --send
// commands, then prints framed records until the connection ends or the count runs out.
int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each record as it comes, into a file or a pipe too
    int format = SKRIB_FORMAT_DEVICE_UNITS;
    int kind = 0;
    // -1 means no limit. The loop stops only when count is positive and reaches zero, so --count 0
    // or any negative value also means no limit. With --count 3, the program exits right after
    // printing the third record.
    long count = -1;
    std::vector<std::int32_t> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option needs a following value. An option given last, or any other word, reaches
        // the usage message. strtol turns a non-numeric value into 0.
        if (i + 1 < argc && (option == "--format" || option == "--kind" || option == "--count" || option == "--send")) {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (option == "--format")
                format = int(value);
            else if (option == "--kind")
                kind = int(value);
            else if (option == "--send")
                commands.push_back(std::int32_t(value));
            else
                count = value;
        } else {
            std::fprintf(stderr, "usage: %s [--format N] [--kind N] [--count N] [--send CODE]...\n", argv[0]);
            return 2;
        }
    }

    ServiceOwnerCheck ownerCheck;
    int fd = connectToService(ownerCheck);
    if (fd < 0) {
        std::fprintf(stderr, "waiting for the service on %s:%d ...\n", kServiceAddress, kServicePort);
        // Retries every half second with no upper bound. The owner check is shared, so its refusal
        // message appears once rather than on every retry.
        while ((fd = connectToService(ownerCheck)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Zero-initialising the command leaves every field not set here at 0. Copying at most size-1
    // bytes keeps the name's last byte as the zero terminator.
    SkribCommandRecord subscribe{};
    subscribe.subscribe.code = SKRIB_COMMAND_SUBSCRIBE;
    subscribe.subscribe.format = format;
    subscribe.subscribe.kind = kind;
    std::strncpy(subscribe.subscribe.name, "skrib-debug-events", sizeof subscribe.subscribe.name - 1);
    // A short write counts as failure, the same as an error.
    if (::send(fd, &subscribe, sizeof subscribe, MSG_NOSIGNAL) != ssize_t(sizeof subscribe)) {
        std::perror("subscribe");
        return 1;
    }
    std::fprintf(stderr, "subscribed with format %d\n", format);
    for (std::int32_t code : commands) {
        SkribCommandRecord command{};
        // Codes that isHostOrderCommand accepts are sent unchanged. All others go through netWord,
        // matching the byte order each code travels in.
        command.code = isHostOrderCommand(code) ? code : netWord(code);
        ::send(fd, &command, sizeof command, MSG_NOSIGNAL);
        std::fprintf(stderr, "sent command %d\n", code);
    }

    // A single recv may hold part of a record or several records. The framer keeps the leftover
    // bytes between calls, and next yields only complete records.
    RecordFramer framer;
    FramedRecord record;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Both an orderly close (0) and a receive error (negative) end the loop with the same
        // message.
        if (n <= 0) {
            std::fprintf(stderr, "the service closed the connection\n");
            break;
        }
        framer.append(buffer, std::size_t(n));
        while (framer.next(record)) {
            printRecord(record);
            // The count drops once per printed record. The descriptor is closed before returning,
            // because the return skips the close after the loop.
            if (count > 0 && --count == 0) {
                ::close(fd);
                return 0;
            }
        }
    }
    ::close(fd);
    return 0;
}
