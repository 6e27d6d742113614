// The local client protocol between the pen driver service and its clients:
// every command code, event type and record layout, in one place.
//
// Clients send 260-byte command records; the service sends 256-byte event
// records, reply records of their own sizes and 260-byte relayed commands.
// Event records and the host-order commands are raw little-endian structures;
// the other commands and every reply carry big-endian words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace skrib {

inline constexpr const char *kServiceAddress = "127.0.0.1";
inline constexpr std::uint16_t kServicePort = 7802;

inline constexpr std::size_t kCommandRecordSize = 260;
inline constexpr std::size_t kEventRecordSize = 256;

// Raw records are little-endian structures on the 32-bit x86 machines the
// suite was made for; the suite keeps that layout on every host it runs on.
static_assert(std::endian::native == std::endian::little, "records are little-endian");

// A big-endian protocol word to host order and back (the same swap).
constexpr std::int32_t netWord(std::int32_t word)
{
    return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(word)));
}

// ---- command codes (client -> service) ----------------------------------
enum SkribCommandCode : std::int32_t {
    SKRIB_COMMAND_CALIBRATION_DATA = 1,
    SKRIB_COMMAND_SUBSCRIBE = 4,
    SKRIB_COMMAND_SET_INTERFACE = 8,
    SKRIB_COMMAND_CONNECTION_TYPE = 9,
    SKRIB_COMMAND_CONNECT = 10,
    SKRIB_COMMAND_DISCONNECT = 11,
    SKRIB_COMMAND_SETTING = 12,
    SKRIB_COMMAND_DIAGNOSTICS = 13,
    SKRIB_COMMAND_TOGGLE_TOOL_PALETTE = 14,
    SKRIB_COMMAND_RELAY = 15,
    SKRIB_COMMAND_SHOW_PALETTE = 16,
    SKRIB_COMMAND_HIDE_PALETTE = 17,
    SKRIB_COMMAND_PREFERENCES_START = 18,
    SKRIB_COMMAND_PREFERENCES_QUIT = 19,
    SKRIB_COMMAND_RECORD = 20,
    SKRIB_COMMAND_STOP_RECORD = 21,
    SKRIB_COMMAND_SET_LED = 22,
    SKRIB_COMMAND_TOGGLE_SCRAPBOOK = 24,
    SKRIB_COMMAND_SHOW_SCRAPBOOK = 25,
    SKRIB_COMMAND_HIDE_SCRAPBOOK = 26,
    SKRIB_COMMAND_HIDE_BOTH = 27,
    SKRIB_COMMAND_WENBOARD_BUTTON = 28,
    SKRIB_COMMAND_CALIBRATING = 29,
    SKRIB_COMMAND_DEVICE_INFO = 30,
    SKRIB_COMMAND_POWER_DOWN_MODE = 31,
    SKRIB_COMMAND_SET_POWER_DOWN_MODE = 32,
    // The monitors of the desktop, from the mouse driver (at its subscription
    // and whenever the desktop is re-arranged).
    SKRIB_COMMAND_MONITORS = 33,
    // A subscribed client asks for the pen's diagnostics (flag 1) or no
    // longer (0): a pen packet record (11) for each packet the receiver
    // sends, a filter decision record (12) for each sample the filter
    // judges. A technician's live view; no other client gets them.
    SKRIB_COMMAND_PEN_DIAGNOSTICS = 34,
    // The mouse driver's pointer events so far (a SkribPointerEventsRecord,
    // at most a few a second while it makes them, none at rest): the
    // service passes them on as record 13 to the clients that asked for the
    // pen's diagnostics.
    SKRIB_COMMAND_POINTER_EVENTS = 35,
};

// The codes whose records are raw host-order structures. Every other code
// travels big-endian; read in host order those are multiples of 2^24, so the
// two sets can never be confused.
constexpr bool isHostOrderCommand(std::int32_t code)
{
    switch (code) {
    case SKRIB_COMMAND_CALIBRATION_DATA:
    case SKRIB_COMMAND_SUBSCRIBE:
    case SKRIB_COMMAND_SET_INTERFACE:
    case SKRIB_COMMAND_CONNECTION_TYPE:
    case SKRIB_COMMAND_RECORD:
    case SKRIB_COMMAND_STOP_RECORD:
    case SKRIB_COMMAND_SET_LED:
    case SKRIB_COMMAND_CALIBRATING:
    case SKRIB_COMMAND_SET_POWER_DOWN_MODE:
    case SKRIB_COMMAND_MONITORS:
    case SKRIB_COMMAND_PEN_DIAGNOSTICS:
    case SKRIB_COMMAND_POINTER_EVENTS:
        return true;
    default:
        return false;
    }
}

// ---- event and reply types (service -> client) --------------------------
enum SkribEventType : std::int32_t {
    SKRIB_EVENT_POSITION = 0,
    SKRIB_EVENT_STATUS = 1,
    SKRIB_EVENT_HW_INFO = 2,
    SKRIB_EVENT_DATA = 3,
    SKRIB_EVENT_SET_VALUE = 4,
    SKRIB_EVENT_DIAGNOSTICS = 5,
    SKRIB_EVENT_TOGGLE_PALETTE = 6,
    SKRIB_EVENT_DR_BUTTON = 7,
    SKRIB_EVENT_WENBOARD_BUTTON = 8,
    SKRIB_EVENT_DEVICE_INFO = 9,
    SKRIB_EVENT_POWER_DOWN_MODE = 10,
    SKRIB_EVENT_PEN_PACKET = 11,       // to diagnostics clients only
    SKRIB_EVENT_FILTER_DECISION = 12,  // to diagnostics clients only
    SKRIB_EVENT_POINTER_EVENTS = 13,   // to diagnostics clients only
};

// Types whose first word is in host order; all other types are big-endian.
constexpr bool isHostOrderEvent(std::int32_t type)
{
    return type == SKRIB_EVENT_POSITION || type == SKRIB_EVENT_STATUS
        || type == SKRIB_EVENT_TOGGLE_PALETTE || type == SKRIB_EVENT_DR_BUTTON
        || type == SKRIB_EVENT_WENBOARD_BUTTON || type == SKRIB_EVENT_PEN_PACKET
        || type == SKRIB_EVENT_FILTER_DECISION || type == SKRIB_EVENT_POINTER_EVENTS;
}

// ---- subscription formats, client kinds ---------------------------------
enum SkribSubscriptionFormat : std::int32_t {
    SKRIB_FORMAT_NO_POSITIONS = 0,  // everything but position records
    SKRIB_FORMAT_DEVICE_UNITS = 1,
    SKRIB_FORMAT_SCREEN_PIXELS = 3, // screen pixels once a calibration exists
};

inline constexpr std::int32_t kClientKindScrapbook = 1;

// ---- stylus button settings and the mapped button mask ------------------
enum SkribStylusSetting : std::int32_t {
    SKRIB_STYLUS_RIGHT_CLICK = 0,
    SKRIB_STYLUS_MOVE_CURSOR = 1,
    SKRIB_STYLUS_LEFT_CLICK = 2,
    SKRIB_STYLUS_MIDDLE_CLICK = 3,
    SKRIB_STYLUS_OFF = 4,
    SKRIB_STYLUS_HOVER_OR_PALETTE = 5,
};

// The stylus buttons' functions at first use, the same in the service's
// settings and the tray's preferences: the second button opens the palette
// where the scrapbook is installed, and moves the cursor elsewhere.
inline constexpr std::int32_t kFirstUseButton1 = SKRIB_STYLUS_RIGHT_CLICK;
inline constexpr std::int32_t kFirstUseButton2Scrapbook = SKRIB_STYLUS_HOVER_OR_PALETTE;
inline constexpr std::int32_t kFirstUseButton2Standalone = SKRIB_STYLUS_MOVE_CURSOR;

// The numbered driver settings a SKRIB_COMMAND_SETTING record writes; the
// service stores each as "kelosetting<id>".
enum SkribDriverSetting : std::int32_t {
    kSettingConnectionMethod = 1,
    kSettingButton1 = 2,  // a SkribStylusSetting
    kSettingButton2 = 3,  // a SkribStylusSetting
    kSettingMarkerLaunch = 4,
};

enum SkribButtonMask : std::int32_t {
    SKRIB_BUTTON_LEFT = 1,
    SKRIB_BUTTON_RIGHT = 2,
    SKRIB_BUTTON_MIDDLE = 4,
    SKRIB_BUTTON_PALETTE = 8,
    SKRIB_BUTTON_MOVE_CURSOR = 16,
};

// Tool codes of position records.
inline constexpr std::int32_t kToolLargeEraser = 6;
inline constexpr std::int32_t kToolEraserCap = 7;
inline constexpr std::int32_t kToolStylus = 8;

// ---- event records (256 bytes, host order) ------------------------------
struct SkribPositionRecord {
    std::int32_t type;           // SKRIB_EVENT_POSITION
    std::int32_t reserved4;
    std::int32_t reserved8;
    std::int32_t x;              // device units, or screen pixels (format 3)
    std::int32_t y;
    std::int32_t deviceButtons;  // the device message's buttons value
    std::int32_t toolCode;       // 1..5 markers, 6 large eraser, 7 eraser cap, 8 stylus
    std::int32_t released;       // 1 when the mask is 0
    std::int32_t buttonMask;     // SkribButtonMask bits
    std::uint8_t calibrating;
    std::uint8_t reserved37[15];
    std::int32_t x2;             // the point mapped to the screen
    std::int32_t y2;
    std::uint8_t reserved60[196];
};

struct SkribStatusRecord {
    std::int32_t type;                // SKRIB_EVENT_STATUS
    std::int32_t connected;
    std::int32_t locked;
    std::int32_t batteryLow;
    std::int32_t paletteVisible;
    std::int32_t scrapbookVisible;
    std::int32_t reserved24;
    std::int32_t preferencesRunning;
    std::int32_t fixed[7];            // 1, 0, -1, 3, 1, -1, 1
    std::int32_t reserved60[4];
    std::int32_t interfaceType;
    char text[32];
    std::int32_t hardwareType;
    std::int32_t hardwareModel;
    std::uint8_t calibrating;
    std::uint8_t reserved121[3];
    // The calibration's monitor is not on the desktop: the pen is off until
    // it is back or the board is calibrated again. Its name for the user.
    std::int32_t calibratedMonitorMissing;
    char calibratedMonitorName[32];
    std::uint8_t reserved160[96];
};
inline constexpr std::int32_t kStatusFixedWords[7] = {1, 0, -1, 3, 1, -1, 1};
// How the connected receiver is reached, in the status record's interface
// type: USB (and the state without a receiver) keeps the value it always
// had; a serial line and Bluetooth carry their connection types.
inline constexpr std::int32_t kInterfaceTypeDefault = 1;
inline constexpr std::int32_t kInterfaceTypeSerial = 2;
inline constexpr std::int32_t kInterfaceTypeBluetooth = 4;
// The status record's text carries the service's version ("1.2.3.4"),
// NUL-padded; a client that finds it empty speaks to an older service.
// The service keeps 40 words of the status record; the rest goes out zero.
inline constexpr std::size_t kStatusStateSize = 160;

struct SkribPaletteRecord {
    std::int32_t type;  // SKRIB_EVENT_TOGGLE_PALETTE
    std::int32_t reserved4[2];
    std::int32_t x;     // screen coordinates of the stylus
    std::int32_t y;
    std::uint8_t reserved20[236];
};

struct SkribButtonRecord {  // DR (type 7) and Wenboard (type 8) buttons
    std::int32_t type;
    std::int32_t reserved4[12];
    std::int32_t button;
    std::int32_t reserved56[2];
    std::int32_t oemHardwareId;  // DR buttons only
    std::uint8_t reserved68[188];
};

// Hardware information (type 2): its words are big-endian. The service sends
// it to a client that subscribes.
struct SkribHardwareInfoRecord {
    std::int32_t type;  // big-endian SKRIB_EVENT_HW_INFO
    std::int32_t reserved4;
    char firmwareVersion[32];
    char oemName[64];
    std::int32_t reserved104;
    std::int32_t hardwareId;
    std::int32_t value112;
    std::int32_t value116;
    std::int32_t deviceType;
    char serialNumber[64];  // the receiver's, as text (empty when it did not say)
    std::uint8_t reserved188[68];
};

// A pen packet as the receiver sent it and as the decoding read it (type
// 11, host order). The form and outcome are the SDK's PacketForm and
// PacketOutcome; the measurements are the two distances or times the
// position is computed from (a position packet: its x and y).
struct SkribPenPacketRecord {
    std::int32_t type;
    std::uint32_t sequence;  // counts the receiver's pen packets from 1; the filter's decisions name it
    std::int64_t timeUs;     // when the service read it (a steady clock)
    std::uint8_t packet[8];
    std::uint8_t form;     // 0 distances, 1 position, 2 times
    std::uint8_t outcome;  // 0 a sample, 1 no sample, 2 a receiver button, 3 dropped (no position), 4 invalid,
                           // 5 a timing sample's first half (its sample comes with the second)
    std::uint8_t status;   // the status byte
    std::uint8_t pen;      // kPenTip | kPenMainButton | kPenSecondaryButton
    std::uint8_t reserved28[4];
    double measurement1;
    double measurement2;
    double x;  // the decoded position, board units (a sample only)
    double y;
    std::uint8_t reserved64[192];
};
enum SkribPenBits : std::uint8_t { kPenTip = 1, kPenMainButton = 2, kPenSecondaryButton = 4 };

// What the stroke filter did with a sample (type 12, host order): the SDK's
// FilterDecision: 0 passed, 1 held, 2 locked (the rest point in its place),
// 3 rejected as a jump, 4 rejected as a spike.
struct SkribFilterDecisionRecord {
    std::int32_t type;
    std::uint32_t sequence;  // of the sample's packet
    std::int32_t decision;
    std::uint8_t reserved12[244];
};

// The pointer events the mouse driver made since it started (host order):
// its command 35 and, passed on by the service, record 13 (the same
// layout; the first word the code, then the type). Its 8-byte time keeps
// it out of the 260-byte command union: the command's bytes are copied.
struct SkribPointerEventsRecord {
    std::int32_t type;
    std::uint32_t moves;
    std::uint32_t presses;
    std::uint32_t releases;
    std::int32_t x;      // where the last event put the pointer, desktop pixels
    std::int32_t y;
    std::int64_t timeUs; // when it was made (the steady clock of the pen packet records)
    char backEnd[16];    // "x11" or "uinput", NUL-padded
    std::uint8_t reserved48[208];
};

union SkribEvent {
    std::int32_t type;
    SkribPositionRecord position;
    SkribStatusRecord status;
    SkribPaletteRecord palette;
    SkribButtonRecord button;
    SkribHardwareInfoRecord hardwareInfo;
    SkribPenPacketRecord penPacket;
    SkribFilterDecisionRecord filterDecision;
    SkribPointerEventsRecord pointerEvents;
    std::uint8_t bytes[kEventRecordSize];
};

// ---- command records (260 bytes) -----------------------------------------
struct SkribCalibrationDataCommand {  // host order
    std::int32_t code;
    std::int32_t device[9][2];
    std::int32_t screen[9][2];
    std::int32_t screenWidth;
    std::int32_t screenHeight;
    // The monitor the calibration was made on, in desktop pixels; all zero
    // from a client that does not know it (the calibration then keeps to
    // the whole desktop).
    std::int32_t monitorX;
    std::int32_t monitorY;
    std::int32_t monitorWidth;
    std::int32_t monitorHeight;
    std::int32_t monitorCount;  // monitors on the desktop at the time
    char monitorIdentity[32];   // see monitoridentity.h; NUL-padded
    char monitorName[32];       // for the user: the EDID's name, else the monitor's
    std::uint8_t reserved240[20];
};
inline constexpr int kCalibrationPointCount = 9;

// One monitor of the desktop, in desktop pixels.
struct SkribMonitorEntry {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::int32_t primary;
    char identity[32];  // as the calibration record's monitorIdentity
};
inline constexpr int kMonitorsPerRecord = 4;

struct SkribMonitorsCommand {  // host order
    std::int32_t code;
    std::int32_t count;  // 0: the arrangement is not known
    SkribMonitorEntry monitors[kMonitorsPerRecord];
    std::uint8_t reserved216[44];
};

struct SkribSubscribeCommand {  // host order
    std::int32_t code;
    std::int32_t format;
    std::int32_t kind;
    char name[248];
};

struct SkribValueCommand {  // host order: set interface (8), set LED (22)
    std::int32_t code;
    std::int32_t value;
    std::int32_t value2;
    std::uint8_t reserved12[248];
};

// How the service reaches the receiver: the connectionType of command 9 and
// the stored "connectionType".
enum WB_CONNECTION_TYPE {
    WB_CONNECTION_DEFAULT = 1,  // the service finds the receiver (USB)
    WB_CONNECTION_SERIAL = 2,   // path: the serial line's device
    WB_CONNECTION_USB = 3,
    WB_CONNECTION_FOURTH = 4,   // Bluetooth; path: the receiver's address
};
static_assert(kInterfaceTypeSerial == WB_CONNECTION_SERIAL && kInterfaceTypeBluetooth == WB_CONNECTION_FOURTH);


struct SkribConnectionTypeCommand {  // host order
    std::int32_t code;
    std::int32_t connectionType;
    char devicePath[32];
    std::uint8_t reserved40[220];
};

struct SkribRecordCommand {  // host order
    std::int32_t code;
    char path[256];
};

struct SkribFlagCommand {  // host order: calibrating (29), power-down mode (32), pen diagnostics (34)
    std::int32_t code;
    std::uint8_t flag;
    std::uint8_t reserved5[255];
};

// Big-endian commands with data: the code, the data length, the data words.
struct SkribNetCommand {
    std::int32_t code;
    std::int32_t length;
    std::int32_t words[63];
};

union SkribCommandRecord {
    std::int32_t code;
    SkribCalibrationDataCommand calibration;
    SkribSubscribeCommand subscribe;
    SkribValueCommand value;
    SkribConnectionTypeCommand connectionType;
    SkribRecordCommand record;
    SkribFlagCommand flag;
    SkribNetCommand net;
    SkribMonitorsCommand monitors;
    std::uint8_t bytes[kCommandRecordSize];  // command 35: a SkribPointerEventsRecord, then 4 zero bytes
};

// ---- reply records (service -> one client, big-endian) -------------------
struct SkribReplyHeader {
    std::int32_t type;
    std::int32_t length;  // payload bytes
};
inline constexpr std::size_t kDiagnosticsPayloadWords = 4;
inline constexpr std::size_t kDeviceInfoPayloadWords = 7;
inline constexpr std::size_t kPowerDownModePayloadWords = 1;

// The payload words of a device information reply, in order.
enum SkribDeviceInfoWord : std::size_t {
    SKRIB_DEVICE_INFO_PRODUCT_ID,
    SKRIB_DEVICE_INFO_HARDWARE_VERSION,
    SKRIB_DEVICE_INFO_MCU_VERSION,
    SKRIB_DEVICE_INFO_BATTERY_LOW,
    SKRIB_DEVICE_INFO_BATTERY_HIGH,
    SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS,
    SKRIB_DEVICE_INFO_TEMPERATURE,
};
static_assert(SKRIB_DEVICE_INFO_TEMPERATURE + 1 == kDeviceInfoPayloadWords);

// The byte offset of a reply's payload word.
constexpr std::size_t replyWordOffset(std::size_t index) { return sizeof(SkribReplyHeader) + 4 * index; }
constexpr std::size_t replySize(std::size_t payloadWords) { return replyWordOffset(payloadWords); }
inline constexpr std::size_t kDiagnosticsRecordSize = replySize(kDiagnosticsPayloadWords);
inline constexpr std::size_t kDeviceInfoRecordSize = replySize(kDeviceInfoPayloadWords);
inline constexpr std::size_t kPowerDownModeRecordSize = replySize(kPowerDownModePayloadWords);
// Relayed commands: the code, a zero length, zero bytes up to 260.
inline constexpr std::size_t kRelayRecordSize = kCommandRecordSize;

// ---- layout checks ---------------------------------------------------------
static_assert(sizeof(SkribEvent) == kEventRecordSize);
static_assert(sizeof(SkribPenPacketRecord) == 256);
static_assert(offsetof(SkribPenPacketRecord, sequence) == 4);
static_assert(offsetof(SkribPenPacketRecord, timeUs) == 8);
static_assert(offsetof(SkribPenPacketRecord, packet) == 16);
static_assert(offsetof(SkribPenPacketRecord, form) == 24);
static_assert(offsetof(SkribPenPacketRecord, outcome) == 25);
static_assert(offsetof(SkribPenPacketRecord, status) == 26);
static_assert(offsetof(SkribPenPacketRecord, pen) == 27);
static_assert(offsetof(SkribPenPacketRecord, measurement1) == 32);
static_assert(offsetof(SkribPenPacketRecord, x) == 48);
static_assert(offsetof(SkribPenPacketRecord, y) == 56);
static_assert(sizeof(SkribPointerEventsRecord) == 256 && sizeof(SkribPointerEventsRecord) <= kCommandRecordSize);
static_assert(offsetof(SkribPointerEventsRecord, moves) == 4);
static_assert(offsetof(SkribPointerEventsRecord, x) == 16);
static_assert(offsetof(SkribPointerEventsRecord, timeUs) == 24);
static_assert(offsetof(SkribPointerEventsRecord, backEnd) == 32);
static_assert(sizeof(SkribFilterDecisionRecord) == 256);
static_assert(offsetof(SkribFilterDecisionRecord, decision) == 8);
static_assert(sizeof(SkribPositionRecord) == 256);
static_assert(offsetof(SkribPositionRecord, x) == 12);
static_assert(offsetof(SkribPositionRecord, y) == 16);
static_assert(offsetof(SkribPositionRecord, deviceButtons) == 20);
static_assert(offsetof(SkribPositionRecord, toolCode) == 24);
static_assert(offsetof(SkribPositionRecord, released) == 28);
static_assert(offsetof(SkribPositionRecord, buttonMask) == 32);
static_assert(offsetof(SkribPositionRecord, calibrating) == 36);
static_assert(offsetof(SkribPositionRecord, x2) == 52);
static_assert(offsetof(SkribPositionRecord, y2) == 56);

static_assert(sizeof(SkribStatusRecord) == 256);
static_assert(offsetof(SkribStatusRecord, connected) == 4);
static_assert(offsetof(SkribStatusRecord, locked) == 8);
static_assert(offsetof(SkribStatusRecord, batteryLow) == 12);
static_assert(offsetof(SkribStatusRecord, paletteVisible) == 16);
static_assert(offsetof(SkribStatusRecord, scrapbookVisible) == 20);
static_assert(offsetof(SkribStatusRecord, preferencesRunning) == 28);
static_assert(offsetof(SkribStatusRecord, fixed) == 32);
static_assert(offsetof(SkribStatusRecord, interfaceType) == 76);
static_assert(offsetof(SkribStatusRecord, text) == 80);
static_assert(offsetof(SkribStatusRecord, hardwareType) == 112);
static_assert(offsetof(SkribStatusRecord, hardwareModel) == 116);
static_assert(offsetof(SkribStatusRecord, calibrating) == 120);
static_assert(offsetof(SkribStatusRecord, calibratedMonitorMissing) == 124);
static_assert(offsetof(SkribStatusRecord, calibratedMonitorName) == 128);
static_assert(offsetof(SkribStatusRecord, reserved160) == kStatusStateSize);

static_assert(sizeof(SkribPaletteRecord) == 256);
static_assert(offsetof(SkribPaletteRecord, x) == 12);
static_assert(offsetof(SkribPaletteRecord, y) == 16);

static_assert(sizeof(SkribButtonRecord) == 256);
static_assert(offsetof(SkribButtonRecord, button) == 52);
static_assert(offsetof(SkribButtonRecord, oemHardwareId) == 64);

static_assert(sizeof(SkribHardwareInfoRecord) == 256);
static_assert(offsetof(SkribHardwareInfoRecord, firmwareVersion) == 8);
static_assert(offsetof(SkribHardwareInfoRecord, oemName) == 40);
static_assert(offsetof(SkribHardwareInfoRecord, hardwareId) == 108);
static_assert(offsetof(SkribHardwareInfoRecord, value112) == 112);
static_assert(offsetof(SkribHardwareInfoRecord, value116) == 116);
static_assert(offsetof(SkribHardwareInfoRecord, deviceType) == 120);
static_assert(offsetof(SkribHardwareInfoRecord, serialNumber) == 124);

static_assert(sizeof(SkribCommandRecord) == kCommandRecordSize);
static_assert(sizeof(SkribCalibrationDataCommand) == 260);
static_assert(offsetof(SkribCalibrationDataCommand, device) == 4);
static_assert(offsetof(SkribCalibrationDataCommand, screen) == 76);
static_assert(offsetof(SkribCalibrationDataCommand, screenWidth) == 148);
static_assert(offsetof(SkribCalibrationDataCommand, screenHeight) == 152);
static_assert(offsetof(SkribCalibrationDataCommand, monitorX) == 156);
static_assert(offsetof(SkribCalibrationDataCommand, monitorCount) == 172);
static_assert(offsetof(SkribCalibrationDataCommand, monitorIdentity) == 176);
static_assert(offsetof(SkribCalibrationDataCommand, monitorName) == 208);
static_assert(offsetof(SkribCalibrationDataCommand, reserved240) == 240);
static_assert(sizeof(SkribMonitorEntry) == 52);
static_assert(sizeof(SkribMonitorsCommand) == kCommandRecordSize);
static_assert(offsetof(SkribMonitorsCommand, monitors) == 8);
static_assert(offsetof(SkribMonitorsCommand, reserved216) == 216);
static_assert(sizeof(SkribMonitorEntry::identity) == sizeof(SkribCalibrationDataCommand::monitorIdentity));
static_assert(sizeof(SkribSubscribeCommand) == 260);
static_assert(offsetof(SkribSubscribeCommand, format) == 4);
static_assert(offsetof(SkribSubscribeCommand, kind) == 8);
static_assert(offsetof(SkribSubscribeCommand, name) == 12);
static_assert(sizeof(SkribValueCommand) == 260);
static_assert(offsetof(SkribValueCommand, value) == 4);
static_assert(offsetof(SkribValueCommand, value2) == 8);
static_assert(sizeof(SkribConnectionTypeCommand) == 260);
static_assert(offsetof(SkribConnectionTypeCommand, devicePath) == 8);
static_assert(sizeof(SkribRecordCommand) == 260);
static_assert(offsetof(SkribRecordCommand, path) == 4);
static_assert(sizeof(SkribFlagCommand) == 260);
static_assert(offsetof(SkribFlagCommand, flag) == 4);
static_assert(sizeof(SkribNetCommand) == 260);
static_assert(offsetof(SkribNetCommand, length) == 4);
static_assert(offsetof(SkribNetCommand, words) == 8);

static_assert(offsetof(SkribReplyHeader, length) == 4);
static_assert(replyWordOffset(0) == 8);
static_assert(kDiagnosticsRecordSize == 24);
static_assert(kDeviceInfoRecordSize == 36);
static_assert(kPowerDownModeRecordSize == 12);

} // namespace skrib
