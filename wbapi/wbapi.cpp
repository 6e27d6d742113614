// The whiteboard API on the device SDK: a port is a vantor::Board, and its
// events become the callback's messages on the SDK's read thread.
//
// The port name (wbapi.h) chooses the receiver: USB, Bluetooth and
// recordings through the SDK's transports, a serial line through ours. The
// environment can override it:
//   SKRIB_WBAPI_PORT    a port name opened whatever the caller asks for; a
//                       recording plays once (after its end the next opens
//                       find no receiver);
//   SKRIB_WBAPI_RECORD  PATH: record the receiver's packets there.
//
// Threads: the functions may be called from any thread; the port table is
// guarded by a mutex. Callbacks run on the SDK's read thread of the port.
#include "wbapi.h"

#include "board.h"
#include "command_handler.h"
#include "commandhandler.h"
#include "lumo_connection.h"
#include "packets.h"
#include "receiver_link.h"
#include "serial_line_interface.h"
#include "serial_lumo_interface.h"
#include "serialnumbertext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// The button word of a pen message: tip 1, secondary button 2, main button 4.
int buttonWord(const vantor::wbapi::PenInfo &info)
{
    return (info.is_tip_down() ? 1 : 0) | (info.is_secondary_button_down() ? 2 : 0)
        | (info.is_main_button_down() ? 4 : 0);
}

constexpr int kStylusColour = 5;  // plus the button word
constexpr int kButtonPressed = 1;
constexpr int kButtonReleased = 0;
constexpr unsigned char kLedCommand[2] = {0x01, 0x20};

class OpenPort {
public:
    explicit OpenPort(WBCallback callback) : callback_(callback) {}

    void onEvent(const vantor::wbapi::Event &event)
    {
        using vantor::wbapi::Event;
        switch (event.type()) {
        case Event::PEN_DOWN:
        case Event::PEN_MOVE:
        case Event::PEN_UP: {
            const int message = event.type() == Event::PEN_DOWN ? WB_MSG_PEN_DOWN
                : event.type() == Event::PEN_MOVE               ? WB_MSG_PEN_MOVE
                                                                : WB_MSG_PEN_UP;
            const int word = buttonWord(event.point().pen_info());
            send(message, 0, WBInfo{kStylusColour + word, event.point().x(), event.point().y(), word});
            break;
        }
        case Event::SYSTEM_5_BUTTON_DOWN:
        case Event::SYSTEM_DR_BUTTON:
            send(WB_MSG_SYSTEM5_BUTTON, kButtonPressed, WBInfo{});
            break;
        case Event::SYSTEM_5_BUTTON_UP:
            send(WB_MSG_SYSTEM5_BUTTON, kButtonReleased, WBInfo{});
            break;
        case Event::PEN_LOW_BATTERY:
            send(WB_MSG_BOARD_ERROR, WB_SUB_LOW_BATTERY, WBInfo{});
            break;
        default:
            break;
        }
    }

    void onDisconnect() { send(WB_MSG_COMM_LOST, 0, WBInfo{}); }

    // The system library's commands over the port's own link; none for a
    // recording, which takes no commands.
    void openReceiverLink(vantor::LumoConnection &connection)
    {
        link = std::make_unique<skrib::wbapi::ReceiverLink>(connection);
        if (!link->InitializeConnection()) {
            link.reset();
            return;
        }
        commands = std::make_unique<CCommandHandler>(*link);
        commands->SetReplyTimeout(WB_RECEIVER_REPLY_TIMEOUT_MS);
    }

    std::unique_ptr<vantor::Board> board;
    // One exchange with the receiver at a time, the SDK's and the system
    // library's alike: both wait for the same status packets.
    std::mutex commandTurn;
    std::unique_ptr<skrib::wbapi::ReceiverLink> link;
    std::unique_ptr<CCommandHandler> commands;  // on link

private:
    void send(int message, int subCommand, WBInfo info)
    {
        if (callback_)
            callback_(0, subCommand, info, message);
    }

    WBCallback callback_;
};

std::mutex portsMutex;
// Shared with the calls under way: a port closed while it answers a question
// lives until the question ends.
std::map<int, std::shared_ptr<OpenPort>> ports;
int nextHandle = 1;
std::set<std::string> playedRecordings;

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The SDK port a port name asks for; nothing for a name of no port.
std::optional<vantor::wbapi::Port> portFor(std::string_view name)
{
    vantor::wbapi::Port port;
    const auto withPath = [&](vantor::wbapi::Port::Type type, std::string_view prefix) {
        port.set_type(type);
        port.set_path(std::string(name.substr(prefix.size())));
        return port.path().empty() ? std::nullopt : std::optional(port);
    };
    if (name.size() == std::strlen(kWBPortUsb) && startsWithNoCase(name, kWBPortUsb)) {
        port.set_type(vantor::wbapi::Port::USB);
        return port;
    }
    if (startsWithNoCase(name, kWBPortSerialPrefix))
        return withPath(vantor::wbapi::Port::SERIAL, kWBPortSerialPrefix);
    if (startsWithNoCase(name, kWBPortBluetoothPrefix))
        return withPath(vantor::wbapi::Port::BLUETOOTH, kWBPortBluetoothPrefix);
    if (name.size() == std::strlen(kWBPortBluetooth) && startsWithNoCase(name, kWBPortBluetooth)) {
        port.set_type(vantor::wbapi::Port::BLUETOOTH);
        return port;
    }
    if (startsWithNoCase(name, kWBPortFilePrefix))
        return withPath(vantor::wbapi::Port::FILE, kWBPortFilePrefix);
    return std::nullopt;
}

// The ports the SDK cannot open by itself: a serial line, and a Bluetooth
// receiver, found nearby or at its address.
bool needsOwnTransport(const vantor::wbapi::Port &port)
{
    return port.type() == vantor::wbapi::Port::SERIAL || port.type() == vantor::wbapi::Port::BLUETOOTH;
}

// Null when no Bluetooth receiver is nearby.
vantor::LumoInterface *ownTransport(const vantor::wbapi::Port &port)
{
    if (port.type() == vantor::wbapi::Port::SERIAL)
        return new skrib::wbapi::SerialLineInterface(port.path());
    return port.has_path() ? new vantor::SerialLumoInterface(port.path()) : vantor::SerialLumoInterface::findSerialLumo();
}

// The USB product id of a receiver's HID node (/dev/hidrawN), from the
// kernel's description of the HID device ("HID_ID=0003:00002650:00001312");
// 0 when it cannot be read.
int usbProductOf(const std::string &hidNode)
{
    const std::string node = hidNode.substr(hidNode.rfind('/') + 1);
    std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
    unsigned bus = 0, vendor = 0, product = 0;
    for (std::string line; std::getline(uevent, line);)
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3)
            return int(product);
    return 0;
}

std::shared_ptr<OpenPort> findPort(int handle)
{
    std::lock_guard lock(portsMutex);
    const auto it = ports.find(handle);
    return it == ports.end() ? nullptr : it->second;
}

// Runs question (returning a WB_ result, or true for WB_OK and false for
// WB_ERR_IO) with the receiver's command set, in the port's command turn.
template <class Question>
int askReceiver(OpenPort &port, Question question)
{
    if (!port.commands)
        return WB_ERR_NOT_SUPPORTED;
    std::lock_guard turn(port.commandTurn);
    const auto result = question(*port.commands);
    if constexpr (std::is_same_v<decltype(result), const bool>)
        return result ? WB_OK : WB_ERR_IO;
    else
        return result;
}

template <class Question>
int askReceiver(int handle, Question question)
{
    const std::shared_ptr<OpenPort> port = findPort(handle);
    return port ? askReceiver(*port, question) : WB_ERR_BAD_HANDLE;
}

// The power-down commands are there from a capability level the device
// information reports; the handler learns it from there. WB_OK when the
// receiver has them.
int powerDownKnown(CCommandHandler &commands)
{
    static_assert(WB_POWER_DOWN_CAPABILITY == skribsys::kMinimumCapabilityLevel);
    CMDHAND_DEVICEINFOstruct device{};
    if (commands.GetCapabilityLevel() < WB_POWER_DOWN_CAPABILITY && !commands.GetDeviceInfo(&device))
        return WB_ERR_IO;
    return commands.GetCapabilityLevel() >= WB_POWER_DOWN_CAPABILITY ? WB_OK : WB_ERR_NOT_SUPPORTED;
}

} // namespace

extern "C" {

int WBOpenPort(char *portName, int *handle, WBCallback callback, long)
{
    if (!handle)
        return WB_ERR_BAD_ARGUMENT;
    *handle = -1;

    const std::string override = environment("SKRIB_WBAPI_PORT");
    const std::string_view name = !override.empty() ? std::string_view(override)
        : portName                                  ? std::string_view(portName, ::strnlen(portName, kWBPortNameSize))
                                                    : std::string_view(kWBPortUsb);
    std::optional<vantor::wbapi::Port> chosen = portFor(name);
    if (!chosen)
        return WB_ERR_BAD_ARGUMENT;
    vantor::wbapi::Port port = *std::move(chosen);
    if (port.type() == vantor::wbapi::Port::FILE) {
        std::lock_guard lock(portsMutex);
        if (!playedRecordings.insert(port.path()).second)
            return WB_ERR_NO_DEVICE;  // a recording plays once; marked now so two opens never both play it
    }
    vantor::LumoConnection *connection = nullptr;
    if (needsOwnTransport(port)) {
        vantor::LumoInterface *transport = ownTransport(port);
        if (!transport)
            return WB_ERR_NO_DEVICE;
        connection = new vantor::LumoConnection(transport);
    }
    const std::string recordTo = environment("SKRIB_WBAPI_RECORD");
    if (!recordTo.empty()) {
        port.mutable_options()->set_output_type(vantor::wbapi::PortOptions::FILE);
        port.mutable_options()->set_output_path(recordTo);
    }

    auto open = std::make_shared<OpenPort>(callback);
    open->board = std::make_unique<vantor::Board>(port, open.get(), &OpenPort::onEvent);
    open->board->AddDisconnectCallback(open.get(), &OpenPort::onDisconnect);
    if (connection)
        open->board->get_data_processor()->set_connection(connection);
    if (open->board->Connect() != vantor::wbapi::ERR_NO_ERROR) {
        if (port.type() == vantor::wbapi::Port::FILE) {  // it has not played: a later open may
            std::lock_guard lock(portsMutex);
            playedRecordings.erase(port.path());
        }
        return WB_ERR_NO_DEVICE;
    }
    if (port.type() != vantor::wbapi::Port::FILE)
        if (vantor::LumoConnection *link = open->board->get_data_processor()->connection())
            open->openReceiverLink(*link);

    std::lock_guard lock(portsMutex);
    *handle = nextHandle++;
    ports[*handle] = std::move(open);
    return WB_OK;
}

int WBClosePort(int handle)
{
    std::shared_ptr<OpenPort> closing;
    {
        std::lock_guard lock(portsMutex);
        const auto it = ports.find(handle);
        if (it == ports.end())
            return WB_ERR_ALREADY_CLOSED;
        closing = std::move(it->second);
        ports.erase(it);
    }
    // A question under way writes nothing more once the link is closed.
    if (closing->link)
        closing->link->CloseConnection();
    closing->board->Disconnect();
    return WB_OK;
}

int WBGetHardwareInfo(int handle, WBHardwareInfo *info)
{
    if (!info)
        return WB_ERR_BAD_ARGUMENT;
    const std::shared_ptr<OpenPort> port = findPort(handle);
    if (!port)
        return WB_ERR_BAD_HANDLE;
    vantor::wbapi::HardwareInfo hardware;
    if (port->board->GetHardwareInfo(0, &hardware) != vantor::wbapi::ERR_NO_ERROR)
        return WB_ERR_IO;
    std::memset(info, 0, sizeof *info);
    info->oemId = hardware.oem().name();
    info->productId = hardware.oem_product_id();
    std::strncpy(info->firmwareVersion, hardware.version().c_str(), sizeof info->firmwareVersion - 1);
    if (!port->commands)
        return WB_OK;  // a recording: what the SDK assumes of it
    // A receiver says itself which firmware and hardware it is; its product
    // id only USB tells (the command protocol does not carry it).
    const vantor::wbapi::Port &opened = port->board->get_data_processor()->port();  // with the node it opened
    info->productId = opened.type() == vantor::wbapi::Port::USB ? usbProductOf(opened.path()) : 0;
    CMDHAND_VERSIONstruct version{};
    const int result = askReceiver(*port, [&](CCommandHandler &commands) { return commands.GetVersion(version); });
    if (result != WB_OK)
        return result;
    std::snprintf(info->firmwareVersion, sizeof info->firmwareVersion, "%.2f", version.firmwareVersion);
    info->oemHardwareId = static_cast<std::int8_t>(version.hardwareRevision);
    info->configuration = std::int32_t(version.configuration);
    return WB_OK;
}

int WBSetLEDColorMode(int handle, unsigned char colour0, unsigned char, unsigned char, unsigned char, int mode)
{
    const std::shared_ptr<OpenPort> port = findPort(handle);
    if (!port)
        return WB_ERR_BAD_HANDLE;
    vantor::CommandHandler *commands = port->board->get_data_processor()->command_handler();
    if (!commands)
        return WB_ERR_NOT_SUPPORTED;
    // The receiver's LED command carries one 16-bit value, high byte first:
    // the first colour byte, then the mode.
    const unsigned char command[vantor::kPacketSize] = {kLedCommand[0], kLedCommand[1], colour0,
                                                        static_cast<unsigned char>(mode), 0, 0, 0, 0};
    vantor::PacketBuffer bytes;
    bytes.Append(command, vantor::kPacketSize);
    std::lock_guard turn(port->commandTurn);
    return commands->ExecuteCommand(bytes, vantor::CMD_DATA_NONE, nullptr, 0) ? WB_OK : WB_ERR_IO;
}

int WBGetDeviceInfo(int handle, WBDeviceInfo *info)
{
    if (!info)
        return WB_ERR_BAD_ARGUMENT;
    return askReceiver(handle, [&](CCommandHandler &commands) {
        CMDHAND_DEVICEINFOstruct device{};
        if (!commands.GetDeviceInfo(&device))
            return false;
        static_assert(sizeof device.bytes == sizeof *info);
        std::memcpy(info, device.bytes, sizeof *info);
        return true;
    });
}

int WBGetSerialNumber(int handle, char text[WB_SERIAL_NUMBER_TEXT_SIZE])
{
    if (!text)
        return WB_ERR_BAD_ARGUMENT;
    return askReceiver(handle, [&](CCommandHandler &commands) {
        CMDHAND_SERNUMstruct serial{};
        if (!(commands.IsOrlix() ? commands.GetSerialNumberOrlix(serial) : commands.GetSerialNumber(serial)))
            return false;
        const std::string readable = SerialNumberText(serial);
        static_assert(2 * sizeof serial.bytes < WB_SERIAL_NUMBER_TEXT_SIZE);
        std::snprintf(text, WB_SERIAL_NUMBER_TEXT_SIZE, "%s", readable.c_str());
        return true;
    });
}

int WBGetPowerDownMode(int handle, int *mode)
{
    if (!mode)
        return WB_ERR_BAD_ARGUMENT;
    return askReceiver(handle, [&](CCommandHandler &commands) -> int {
        if (const int known = powerDownKnown(commands); known != WB_OK)
            return known;
        unsigned int value = 0;
        if (!commands.GetPowerDownMode(&value))
            return WB_ERR_IO;
        *mode = int(value);
        return WB_OK;
    });
}

int WBSetPowerDownMode(int handle, int mode)
{
    if (mode != WB_POWER_DOWN_AFTER_IDLE && mode != WB_POWER_DOWN_NEVER)
        return WB_ERR_BAD_ARGUMENT;
    return askReceiver(handle, [&](CCommandHandler &commands) -> int {
        if (const int known = powerDownKnown(commands); known != WB_OK)
            return known;
        return commands.SetPowerDownMode(mode == WB_POWER_DOWN_NEVER) ? WB_OK : WB_ERR_IO;
    });
}

int WBGetDiagnostics(int handle, std::int32_t values[4])
{
    if (!values)
        return WB_ERR_BAD_ARGUMENT;
    return askReceiver(handle, [&](CCommandHandler &commands) {
        CMDHAND_STATstruct stat{};
        if (!commands.GetStat(stat, nullptr))
            return false;
        static_assert(std::size(stat.values) == 4);
        std::copy(std::begin(stat.values), std::end(stat.values), values);
        return true;
    });
}
}

int WBSetPenDiagnostics(int handle, std::shared_ptr<vantor::PenDiagnosticsSink> sink)
{
    const std::shared_ptr<OpenPort> port = findPort(handle);
    if (!port)
        return WB_ERR_BAD_HANDLE;
    vantor::DataProcessor *processor = port->board ? port->board->get_data_processor() : nullptr;
    if (!processor)
        return WB_ERR_NOT_SUPPORTED;
    processor->SetDiagnosticsSink(std::move(sink));
    return WB_OK;
}
