// skribsys: the receiver's command set for administrators and support
// staff, one command a run.
//
//   skribsys [--port PORT] [--verbose] COMMAND [ARGS]
//
// Output: one "name: value" a line, numbers in decimal, bit fields in hex
// with 0x. Exit status 0 on success; 1 when the receiver did not do it (one
// line naming why, on standard error); 2 when there is no receiver on the
// port; 64 for a command line that is not understood.
#include "commandhandler.h"
#include "lookup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitNoReceiver = 2;
constexpr int kExitUsage = 64;

const char kUsage[] =
    "usage: skribsys [--port PORT] [--verbose] COMMAND [ARGS]\n"
    "\n"
    "PORT is USB (the default: the first USB receiver), a serial device path\n"
    "(/dev/ttyUSB0) or a Bluetooth address (00:11:22:33:44:55).\n"
    "\n"
    "commands:\n"
    "  version                    firmware version and running copy\n"
    "  serial                     serial number\n"
    "  info                       device information and capability level\n"
    "  power-down [on|off]        read or set the power-down mode\n"
    "  led MODE                   set the LED colour mode\n"
    "  spacing                    receiver spacing\n"
    "  gain [ON FIRST SECOND]     read or set the gain control\n"
    "  status                     the last status of the receiver\n"
    "  user-data read FILE        save the receiver's user data to FILE\n"
    "  user-data write FILE       store FILE as the receiver's user data\n"
    "  calibration-tables         the calibration tables the receiver holds\n"
    "  heartbeat                  tell the receiver the host is there\n"
    "\n"
    "--verbose shows the library's traces on standard error.\n"
    "exit status: 0 done, 1 the receiver did not do it, 2 no receiver, 64 usage\n";

// The library traces to standard output and standard error; the tool's
// own lines go to the descriptors those had at start, the traces away (or,
// with --verbose, to standard error).
FILE *out = stdout;
FILE *err = stderr;

void keepTracesAway(bool verbose)
{
    std::fflush(stdout);
    std::fflush(stderr);
    out = fdopen(dup(STDOUT_FILENO), "w");
    err = fdopen(dup(STDERR_FILENO), "w");
    setvbuf(err, nullptr, _IONBF, 0);
    const int traces = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(traces, STDOUT_FILENO);
    if (!verbose)
        dup2(traces, STDERR_FILENO);
    close(traces);
}

const char *exchangeErrorText(unsigned int error)
{
    switch (error) {
    case kCommandsLockedOut: return "commands locked out";
    case kRequestRefused: return "another command is waiting for the receiver";
    case kCommandWriteFailed: return "the command could not be written";
    case kDataWriteFailed: return "the data could not be written";
    case kNonDataPacket: return "the receiver sent a status where data was due";
    case kNonStatusPacket: return "the receiver's reply ended without a status";
    case kTimedOut: return "timed out";
    case kNotThisFamily: return "not a command of this receiver";
    default: return nullptr;
    }
}

struct Tool {
    CCommandHandler &handler;
    std::vector<std::string> args;

    void print(const char *name, const std::string &value) const { std::fprintf(out, "%s: %s\n", name, value.c_str()); }
    void print(const char *name, unsigned long value) const { std::fprintf(out, "%s: %lu\n", name, value); }
    void printHex(const char *name, unsigned long value) const { std::fprintf(out, "%s: 0x%02lx\n", name, value); }

    // Why the last command failed, in one line.
    int failed(const char *what) const
    {
        const ExecuteCommandResult result = handler.GetLastResult();
        if (const char *text = exchangeErrorText(result.error); text && result.error != kExchangeComplete)
            std::fprintf(err, "skribsys: %s: %s\n", what, text);
        else if (result.error != kExchangeComplete)
            std::fprintf(err, "skribsys: %s: the receiver reported error %u\n", what, result.error);
        else
            std::fprintf(err, "skribsys: %s: the receiver's answer was not the expected one\n", what);
        return kExitFailed;
    }
};

using Command = std::function<int(Tool &)>;

int usage(const char *why)
{
    std::fprintf(err, "skribsys: %s\n%s", why, kUsage);
    return kExitUsage;
}

bool parseNumber(const std::string &text, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0' && !text.empty();
}

std::string hexBytes(const unsigned char *bytes, std::size_t count)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

int version(Tool &tool)
{
    CMDHAND_VERSIONstruct v{};
    if (!tool.handler.GetVersion(v))
        return tool.failed("version");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v.firmwareVersion);
    tool.print("firmware", text);
    tool.print("running copy", v.highCopy);
    tool.print("low copy", v.lowCopy);
    tool.print("hardware revision", v.hardwareRevision);
    tool.printHex("configuration", v.configuration);
    tool.print("oem", v.oemId);
    std::snprintf(text, sizeof text, "%.1f", v.moduleVersion);
    tool.print("module version", text);
    tool.print("bluetooth module", isThisSys5BG ? "BlueGiga" : isThisSys5RN41 ? "RN41" : "none");
    return 0;
}

int serial(Tool &tool)
{
    CMDHAND_SERNUMstruct s{};
    if (!tool.handler.GetSerialNumber(s))
        return tool.failed("serial");
    tool.print("serial", hexBytes(s.bytes, sizeof s.bytes));
    return 0;
}

int info(Tool &tool)
{
    CMDHAND_DEVICEINFOstruct i{};
    if (!tool.handler.GetDeviceInfo(&i))
        return tool.failed("info");
    tool.print("device information", hexBytes(i.bytes, sizeof i.bytes));
    tool.print("capability level", tool.handler.GetCapabilityLevel());
    return 0;
}

// The power-down commands need the capability level from the device information.
bool capable(Tool &tool)
{
    CMDHAND_DEVICEINFOstruct i{};
    if (!tool.handler.GetDeviceInfo(&i)) {
        tool.failed("info");
        return false;
    }
    if (tool.handler.GetCapabilityLevel() < skribsys::kMinimumCapabilityLevel) {
        std::fprintf(err, "skribsys: power-down: this receiver has no power-down mode (capability level %u)\n",
                     tool.handler.GetCapabilityLevel());
        return false;
    }
    return true;
}

int powerDown(Tool &tool)
{
    if (tool.args.size() > 1 || (tool.args.size() == 1 && tool.args[0] != "on" && tool.args[0] != "off"))
        return usage("power-down takes on or off, or nothing");
    if (!capable(tool))
        return kExitFailed;
    if (tool.args.size() == 1 && !tool.handler.SetPowerDownMode(tool.args[0] == "on"))
        return tool.failed("power-down");
    unsigned int mode = 0;
    if (!tool.handler.GetPowerDownMode(&mode))
        return tool.failed("power-down");
    tool.printHex("power-down mode", mode);
    return 0;
}

int led(Tool &tool)
{
    long mode = 0;
    if (tool.args.size() != 1 || !parseNumber(tool.args[0], mode) || mode < 0 || mode > 0xFFFF)
        return usage("led takes one mode, 0 to 65535");
    if (!tool.handler.SetLEDColorMode(unsigned(mode)))
        return tool.failed("led");
    tool.print("led mode", static_cast<unsigned long>(mode));
    return 0;
}

int spacing(Tool &tool)
{
    unsigned int value = 0;
    if (!tool.handler.GetReceiverSpacing(&value))
        return tool.failed("spacing");
    tool.print("spacing", value);
    return 0;
}

int gain(Tool &tool)
{
    if (!tool.args.empty()) {
        long on = 0, first = 0, second = 0;
        if (tool.args.size() != 3 || !parseNumber(tool.args[0], on) || !parseNumber(tool.args[1], first)
            || !parseNumber(tool.args[2], second) || on < 0 || on > 1 || first < 0 || first > 255 || second < 0
            || second > 255)
            return usage("gain takes ON (0 or 1), FIRST and SECOND (0 to 255), or nothing");
        if (!tool.handler.SetGainCtrl(on != 0, int(first), int(second)))
            return tool.failed("gain");
    }
    bool on = false;
    int first = 0, second = 0;
    if (!tool.handler.GetGainCtrl(&on, &first, &second))
        return tool.failed("gain");
    tool.print("gain control", on ? "on" : "off");
    tool.print("first", static_cast<unsigned long>(first));
    tool.print("second", static_cast<unsigned long>(second));
    return 0;
}

int status(Tool &tool)
{
    const ExecuteCommandResult result = tool.handler.GetLastStat();
    if (result.error != kExchangeComplete)
        return tool.failed("status");
    tool.printHex("status", result.status);
    return 0;
}

int userData(Tool &tool)
{
    if (tool.args.size() != 2 || (tool.args[0] != "read" && tool.args[0] != "write"))
        return usage("user-data takes read FILE or write FILE");
    const std::string &file = tool.args[1];
    if (tool.args[0] == "write") {
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(err, "skribsys: user-data: %s cannot be read\n", file.c_str());
            return kExitFailed;
        }
        constexpr std::size_t kMaxUserData = 255;  // the command carries the length in a byte
        if (data.empty() || data.size() > kMaxUserData) {
            std::fprintf(err, "skribsys: user-data: %s has %zu bytes; the receiver keeps 1 to %zu\n", file.c_str(),
                         data.size(), kMaxUserData);
            return kExitFailed;
        }
        std::vector<unsigned char> copy = data;
        if (!tool.handler.SetUserData(copy.data(), int(copy.size())))
            return tool.failed("user-data write");
        tool.print("written", static_cast<unsigned long>(data.size()));
        return 0;
    }
    int length = 0;
    if (!tool.handler.GetUserDataLength(&length))
        return tool.failed("user-data read");
    std::vector<unsigned char> data(std::size_t(std::max(length, 0)));
    if (length > 0 && !tool.handler.GetUserData(data.data(), length))
        return tool.failed("user-data read");
    std::ofstream saved(file, std::ios::binary | std::ios::trunc);
    saved.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!saved.flush()) {
        std::fprintf(err, "skribsys: user-data: %s cannot be written\n", file.c_str());
        return kExitFailed;
    }
    tool.print("read", static_cast<unsigned long>(data.size()));
    return 0;
}

int calibrationTables(Tool &tool)
{
    // The receiver lists its tables until an empty one (count 0).
    constexpr unsigned int kMaxTables = 64;
    unsigned int index = 0;
    for (; index < kMaxTables; ++index) {
        unsigned int id = 0, count = 0, extra = 0;
        if (!tool.handler.EnumCalibTable(index, &id, &count, &extra))
            return tool.failed("calibration-tables");
        if (count == 0)
            break;
        char name[32], value[96];
        std::snprintf(name, sizeof name, "table %u", index);
        std::snprintf(value, sizeof value, "id 0x%08x, %u points, extra %u", id, count, extra);
        tool.print(name, value);
    }
    tool.print("tables", index);
    return 0;
}

int heartbeat(Tool &tool)
{
    if (!tool.handler.PostHeartBeat())
        return tool.failed("heartbeat");
    tool.print("heartbeat", "answered");
    return 0;
}

const std::map<std::string, Command> kCommands = {
    {"version", version},   {"serial", serial},     {"info", info},         {"power-down", powerDown},
    {"led", led},           {"spacing", spacing},   {"gain", gain},         {"status", status},
    {"user-data", userData}, {"calibration-tables", calibrationTables}, {"heartbeat", heartbeat},
};

} // namespace

int main(int argc, char **argv)
{
    std::string port = "USB";
    bool verbose = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--verbose") {
            verbose = true;
        } else if (option == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (i >= argc)
        return usage("no command");
    const auto command = kCommands.find(argv[i]);
    if (command == kCommands.end())
        return usage((std::string("unknown command ") + argv[i]).c_str());

    keepTracesAway(verbose);
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    const SKRIBSYS_ERROR found = LookForSkribOnSpecifiedPort(port.c_str(), &handler, &pm, 0);
    if (found != SKRIBSYS_FOUND) {
        std::fprintf(err, "skribsys: no receiver on %s\n", port.c_str());
        return kExitNoReceiver;
    }
    Tool tool{*handler, std::vector<std::string>(argv + i + 1, argv + argc)};
    const int status = command->second(tool);
    DeleteCommandHandler(handler);
    DeletePortManager(pm);
    std::fflush(out);
    return status;
}
