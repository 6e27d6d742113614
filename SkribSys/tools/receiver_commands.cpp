// The receiver's own commands: version, serial number, device information,
// power-down mode, LED, spacing, gain, status, user data, calibration
// tables, heartbeat.
#include "packets.h"
#include "serialnumbertext.h"
#include "tool.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace skribsys::tool {

namespace {

int version(Tool &tool)
{
    CMDHAND_VERSIONstruct v{};
    // The receiver's family picks which form of the version query is sent.
    if (!(tool.handler.IsOrlix() ? tool.handler.GetVersionOrlix(v) : tool.handler.GetVersion(v)))
        return tool.failed("version");
    tool.print("family", tool.handler.IsOrlix() ? "second" : "classic");
    tool.print("firmware", firmwareText(v.firmwareVersion));
    tool.print("running copy", v.highCopy);
    tool.print("low copy", v.lowCopy);
    tool.print("hardware revision", v.hardwareRevision);
    tool.printHex("configuration", v.configuration);
    tool.print("oem", v.oemId);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v.moduleVersion);
    tool.print("module version", text);
    // The module kind comes from two flags, BlueGiga checked first; neither set gives "none".
    tool.print("bluetooth module", isThisSys5BG ? "BlueGiga" : isThisSys5RN41 ? "RN41" : "none");
    return 0;
}

int serial(Tool &tool)
{
    CMDHAND_SERNUMstruct s{};
    if (!(tool.handler.IsOrlix() ? tool.handler.GetSerialNumberOrlix(s) : tool.handler.GetSerialNumber(s)))
        return tool.failed("serial");
    tool.print("serial", SerialNumberText(s));
    return 0;
}

// The device information's six bytes, each by its name. The receiver says
// no more of the battery than the low flag; the byte after it and the
// temperature are shown as the receiver gives them.
void printDeviceInfo(Tool &tool, const CMDHAND_DEVICEINFOstruct &i)
{
    tool.print("hardware version", i.bytes[0]);
    tool.print("mcu version", i.bytes[1]);
    // The capability level comes from the handler, read after GetDeviceInfo.
    tool.print("capability level", tool.handler.GetCapabilityLevel());
    // Available when the level is at least kMinimumCapabilityLevel.
    report::flag("power-down mode available", tool.handler.GetCapabilityLevel() >= kMinimumCapabilityLevel, "yes",
                 "no");
    report::flag("pen battery low", i.bytes[2] != 0, "yes", "no");
    tool.print("battery high", i.bytes[3]);
    tool.print("model and usb status", i.bytes[4]);
    tool.print("temperature", i.bytes[5]);
}

int info(Tool &tool)
{
    CMDHAND_DEVICEINFOstruct i{};
    if (!tool.handler.GetDeviceInfo(&i))
        return tool.failed("info");
    printDeviceInfo(tool, i);
    return 0;
}

// The power-down commands need the capability level from the device information.
bool capable(Tool &tool)
{
    // Read first so the capability level consulted below follows it; the bytes themselves are not
    // used.
    CMDHAND_DEVICEINFOstruct i{};
    if (!tool.handler.GetDeviceInfo(&i)) {
        // Reports the failure here, so callers return kExitFailed without a second message.
        tool.failed("info");
        return false;
    }
    if (tool.handler.GetCapabilityLevel() < kMinimumCapabilityLevel) {
        report::error("power-down: this receiver has no power-down mode (capability level "
                      + std::to_string(tool.handler.GetCapabilityLevel()) + ")");
        return false;
    }
    return true;
}

// The receiver's two modes: on (0xA1), it stays on; off (0xA0, its
// default), it switches itself off after an idle while.
constexpr unsigned int kPowerDownOn = 0xA1;
constexpr unsigned int kPowerDownOff = 0xA0;

// Arguments are checked before the receiver is asked. With none, the mode is only read.
int powerDown(Tool &tool)
{
    if (tool.args.size() > 1 || (tool.args.size() == 1 && tool.args[0] != "on" && tool.args[0] != "off"))
        return usage("power-down takes on or off, or nothing");
    if (!capable(tool))
        return kExitFailed;
    // After a set, the mode is read back, so what is printed is the receiver's own answer.
    if (tool.args.size() == 1 && !tool.handler.SetPowerDownMode(tool.args[0] == "on"))
        return tool.failed("power-down");
    unsigned int mode = 0;
    if (!tool.handler.GetPowerDownMode(&mode))
        return tool.failed("power-down");
    // Any code other than 0xA1 or 0xA0 is shown as unknown, with its raw value below.
    tool.print("power-down mode", mode == kPowerDownOn ? "on" : mode == kPowerDownOff ? "off" : "unknown");
    tool.print("meaning", mode == kPowerDownOn    ? "the receiver never switches itself off"
                          : mode == kPowerDownOff ? "the receiver switches itself off after an idle while"
                                                  : "a mode this tool does not know");
    tool.printHex("power-down code", mode);
    return 0;
}

int led(Tool &tool)
{
    long mode = 0;
    // The mode must fit 16 bits: 0 to 65535.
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
        // All three values or none: "1 40 200" sets gain on with first 40 and second 200. A
        // partial list is refused before sending.
        if (tool.args.size() != 3 || !parseNumber(tool.args[0], on) || !parseNumber(tool.args[1], first)
            || !parseNumber(tool.args[2], second) || on < 0 || on > 1 || first < 0 || first > 255 || second < 0
            || second > 255)
            return usage("gain takes ON (0 or 1), FIRST and SECOND (0 to 255), or nothing");
        if (!tool.handler.SetGainCtrl(on != 0, int(first), int(second)))
            return tool.failed("gain");
    }
    bool on = false;
    int first = 0, second = 0;
    // Read back after any set, so what is printed is the receiver's own answer.
    if (!tool.handler.GetGainCtrl(&on, &first, &second))
        return tool.failed("gain");
    tool.print("gain control", on ? "on" : "off");
    tool.print("first", static_cast<unsigned long>(first));
    tool.print("second", static_cast<unsigned long>(second));
    return 0;
}

// The receiver's last status: the command it answered, and its error code
// (0: none) from the status's bytes 2-3.
int status(Tool &tool)
{
    // The receiver's family picks which form of the status query is sent.
    const ExecuteCommandResult result =
        tool.handler.IsOrlix() ? tool.handler.GetLastStatOrlix() : tool.handler.GetLastStat();
    // A failed exchange is reported before any field is printed.
    if (result.error != kExchangeComplete)
        return tool.failed("status");
    tool.printHex("answered command", result.status);
    tool.print("receiver error", result.error);
    tool.print("meaning", result.error == 0 ? "none" : "the receiver refused its last command");
    return 0;
}

int userData(Tool &tool)
{
    if (tool.args.size() != 2 || (tool.args[0] != "read" && tool.args[0] != "write"))
        return usage("user-data takes read FILE or write FILE");
    const std::string &file = tool.args[1];
    if (tool.args[0] == "write") {
        std::ifstream in(file, std::ios::binary);
        // The whole file is read into memory.
        const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Reading to the end sets eof, which is expected; any other failure, such as a missing
        // file, is reported.
        if (!in.good() && !in.eof()) {
            std::fprintf(err, "skribsys: user-data: %s cannot be read\n", file.c_str());
            return kExitFailed;
        }
        constexpr std::size_t kMaxUserData = 255;  // the command carries the length in a byte
        // An empty file, or one over 255 bytes, is refused before anything is sent.
        if (data.empty() || data.size() > kMaxUserData) {
            std::fprintf(err, "skribsys: user-data: %s has %zu bytes; the receiver keeps 1 to %zu\n", file.c_str(),
                         data.size(), kMaxUserData);
            return kExitFailed;
        }
        // A mutable copy is passed, since SetUserData takes a non-const pointer.
        std::vector<unsigned char> copy = data;
        if (!tool.handler.SetUserData(copy.data(), int(copy.size())))
            return tool.failed("user-data write");
        tool.print("written", static_cast<unsigned long>(data.size()));
        return 0;
    }
    int length = 0;
    if (!tool.handler.GetUserDataLength(&length))
        return tool.failed("user-data read");
    // A negative length counts as 0; with length 0, GetUserData is not called and an empty file is
    // written.
    std::vector<unsigned char> data(std::size_t(std::max(length, 0)));
    if (length > 0 && !tool.handler.GetUserData(data.data(), length))
        return tool.failed("user-data read");
    // Any existing file is replaced.
    std::ofstream saved(file, std::ios::binary | std::ios::trunc);
    saved.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // Flushing surfaces a failed write before the count is printed.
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
    // Declared outside the loop so it remains as the number of tables listed.
    unsigned int index = 0;
    // At most 64 are asked for, so 64 full tables print 64 without reaching an empty one.
    for (; index < kMaxTables; ++index) {
        unsigned int id = 0, count = 0, extra = 0;
        if (!tool.handler.EnumCalibTable(index, &id, &count, &extra))
            return tool.failed("calibration-tables");
        // A table with no points ends the list and is not printed.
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

// A command the second family does not have says so instead of sending it
// in the classic form.
std::function<int(Tool &)> classicOnly(const char *name, int (*command)(Tool &))
{
    // Captures the name and the function pointer; the check is made each time the command runs,
    // against the open receiver.
    return [name, command](Tool &tool) {
        if (!tool.handler.IsOrlix())
            return command(tool);
        report::error(std::string(name) + ": a command of the classic receivers; this one is of the second family");
        return kExitFailed;
    };
}

} // namespace

const Commands &receiverCommands()
{
    // No command here has a check step; each checks its own arguments when run. Those wrapped in
    // classicOnly refuse second-family receivers.
    static const Commands commands = {
        {"version", {{}, version}},
        {"serial", {{}, serial}},
        {"info", {{}, classicOnly("info", info)}},
        {"power-down", {{}, classicOnly("power-down", powerDown)}},
        {"led", {{}, classicOnly("led", led)}},
        {"spacing", {{}, classicOnly("spacing", spacing)}},
        {"gain", {{}, classicOnly("gain", gain)}},
        {"status", {{}, status}},
        {"user-data", {{}, classicOnly("user-data", userData)}},
        {"calibration-tables", {{}, classicOnly("calibration-tables", calibrationTables)}},
        {"heartbeat", {{}, classicOnly("heartbeat", heartbeat)}},
    };
    return commands;
}

} // namespace skribsys::tool
