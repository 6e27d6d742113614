// The whiteboard API: the interface through which the pen driver service
// opens a receiver and receives its pen and device messages.
//
// A port is opened by name; the library then calls the callback on a thread
// of its own for every message until the port is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {

// Results.
enum {
    WB_OK = 0,
    WB_ERR_NO_DEVICE = 1,     // no receiver on that port
    WB_ERR_BAD_HANDLE = 2,
    WB_ERR_BAD_ARGUMENT = 3,
    WB_ERR_IO = 4,
    WB_ERR_NOT_SUPPORTED = 5,
    WB_ERR_ALREADY_CLOSED = 7,  // closing a port that has gone counts as closed
};

// Message codes passed to the callback.
enum {
    WB_MSG_PEN_DOWN = 1,
    WB_MSG_PEN_MOVE = 2,
    WB_MSG_PEN_UP = 3,
    WB_MSG_BOARD_ERROR = 4,  // sub-command WB_SUB_LOW_BATTERY: the pen's battery is low
    WB_MSG_COMM_ERROR = 6,
    WB_MSG_COMM_LOST = 7,
    WB_MSG_BUTTON_PRESSED = 8,
    WB_MSG_SYSTEM5_BUTTON = 9,   // sub-command: button number, 0 on release
    WB_MSG_BUTTON_STATE = 10,
    WB_MSG_SYSTEM5_BUTTON_ALT = 23,
    WB_MSG_LAST = 23,
};
enum { WB_SUB_LOW_BATTERY = 2 };

typedef int WBEvent;

// One pen message: the tool's colour code, the board point in device units
// and the button word.
typedef struct WBInfo {
    std::int32_t colour;
    double x;
    double y;
    std::int32_t buttons;
} WBInfo;

typedef void (*WBCallback)(WBEvent event, int subCommand, WBInfo info, long message);

// What WBGetHardwareInfo reports of the open receiver.
typedef struct WBHardwareInfo {
    std::uint8_t reserved0[12];
    std::int32_t oemId;            // index into the OEM table
    std::int32_t productId;
    std::int32_t configuration;    // the receiver's configuration word
    std::uint8_t reserved24[18];
    std::int8_t oemHardwareId;
    std::uint8_t reserved43[5];
    char firmwareVersion[20];      // "major.minor...", NUL-terminated
} WBHardwareInfo;

// portName: a 256-byte text buffer naming the port (see the port names
// below); the environment variable SKRIB_WBAPI_PORT, when set, names the
// port instead (demonstrations and tests).
int WBOpenPort(char *portName, int *handle, WBCallback callback, long userValue);
int WBClosePort(int handle);
int WBGetHardwareInfo(int handle, WBHardwareInfo *info);
int WBSetLEDColorMode(int handle, unsigned char colour0, unsigned char colour1, unsigned char colour2,
                      unsigned char colour3, int mode);

// Questions to the receiver of an open port, over the port's own link while
// its pen messages go on. Each waits for the receiver's answer (at most
// WB_RECEIVER_REPLY_TIMEOUT_MS): call them off any thread that must not
// wait. A recording cannot answer: WB_ERR_NOT_SUPPORTED; a receiver that
// does not answer, or refuses: WB_ERR_IO.

// The receiver's six bytes of device information.
typedef struct WBDeviceInfo {
    std::uint8_t hardwareVersion;
    std::uint8_t mcuVersion;         // also its capability level
    std::uint8_t batteryLow;         // non-zero: the pen's battery is low
    std::uint8_t batteryHigh;
    std::uint8_t modelAndUsbStatus;
    std::uint8_t temperature;
} WBDeviceInfo;
int WBGetDeviceInfo(int handle, WBDeviceInfo *info);

// The receiver's serial number as a person reads it: its text, or its 28
// bytes in hexadecimal where they are no text; NUL-terminated.
enum { WB_SERIAL_NUMBER_TEXT_SIZE = 60 };
int WBGetSerialNumber(int handle, char text[WB_SERIAL_NUMBER_TEXT_SIZE]);

// The power-down modes: the receiver switches itself off after an idle
// while (the receiver's default), or never.
enum { WB_POWER_DOWN_AFTER_IDLE = 0xA0, WB_POWER_DOWN_NEVER = 0xA1 };
// WB_ERR_NOT_SUPPORTED as well for a receiver without the mode (its device
// information's capability level below WB_POWER_DOWN_CAPABILITY).
enum { WB_POWER_DOWN_CAPABILITY = 42 };
int WBGetPowerDownMode(int handle, int *mode);
int WBSetPowerDownMode(int handle, int mode);

// The receiver's four statistics counters, its diagnostics.
int WBGetDiagnostics(int handle, std::int32_t values[4]);

enum { WB_RECEIVER_REPLY_TIMEOUT_MS = 1000 };
}

namespace vantor {
class PenDiagnosticsSink;
}
// Traces the port's pen packets and the stroke filter's decisions to sink,
// on the port's read thread, until it is given another or null. Not in the
// C interface: for the service's diagnostics clients.
int WBSetPenDiagnostics(int handle, std::shared_ptr<vantor::PenDiagnosticsSink> sink);

static_assert(sizeof(WBHardwareInfo) == 68);
static_assert(offsetof(WBHardwareInfo, oemId) == 12);
static_assert(offsetof(WBHardwareInfo, productId) == 16);
static_assert(offsetof(WBHardwareInfo, configuration) == 20);
static_assert(offsetof(WBHardwareInfo, oemHardwareId) == 42);
static_assert(offsetof(WBHardwareInfo, firmwareVersion) == 48);
inline constexpr std::size_t kWBPortNameSize = 256;

// Port names, matched without regard to letter case:
//   "USB"                the first USB receiver
//   "serial:PATH"        a receiver on the serial line PATH
//   "bluetooth:ADDRESS"  a receiver over Bluetooth (RFCOMM channel 1)
//   "bluetooth"          the first Bluetooth receiver nearby
//   "file:PATH"          a packet recording played once in place of a receiver
inline constexpr char kWBPortUsb[] = "USB";
inline constexpr char kWBPortSerialPrefix[] = "serial:";
inline constexpr char kWBPortBluetooth[] = "bluetooth";
inline constexpr char kWBPortBluetoothPrefix[] = "bluetooth:";
inline constexpr char kWBPortFilePrefix[] = "file:";
