// The records the receiver's commands fill or take. Where a record is the
// receiver's bytes as they come, its size is fixed here.
#pragma once

#include <cstdint>

enum CMD_DATA_DIR {
    CMD_DATA_FROM_DEVICE = 0,
    CMD_DATA_TO_DEVICE = 1,
    CMD_DATA_NONE = 2,
};

// The firmware copy a command runs in: 0 lets the firmware version choose.
enum EXECUTION_COPY { EXECUTION_COPY_AUTO = 0, EXECUTION_COPY_1 = 1, EXECUTION_COPY_2 = 2 };
enum FLASH_COPY_NUMBER { FLASH_COPY_1 = 1, FLASH_COPY_2 = 2 };

using CMDHAND_PEN_DATA = unsigned char;
using CMDHAND_WRITE_MODE = unsigned char;
using CMDHAND_CORDLESS_MODE = unsigned char;

struct ExecuteCommandResult {
    unsigned int status = 0;  // byte 1 of the final status packet
    unsigned int error = 0;   // an ExchangeError, or the receiver's own code
};

// The exchange's errors.
enum ExchangeError : unsigned int {
    kExchangeComplete = 0,
    kCommandsLockedOut = 1,
    kRequestRefused = 2,       // a reply type is taken
    kCommandWriteFailed = 3,
    kDataWriteFailed = 4,
    kNonDataPacket = 5,
    kNonStatusPacket = 6,
    kTimedOut = 7,
    kStatusForAnotherCommand = 8,  // the final status names another command than the one sent
    kNotThisFamily = 65535,    // a second-family command on a classic handler
};

struct CMDHAND_VERSIONstruct {
    double firmwareVersion;       // major/10 + minor/100
    unsigned int hardwareRevision;
    unsigned int lowCopy;         // the copy the flash updater checks after a restart
    unsigned int highCopy;        // the copy running: 1 or 2
    unsigned int configuration;
    unsigned int oemId;
    double moduleVersion;
    unsigned char moduleType;
    bool minorPresent;
    bool extensionPresent;
    unsigned char extension[4];
};

struct CMDHAND_SERNUMstruct {
    unsigned char bytes[28];
};
static_assert(sizeof(CMDHAND_SERNUMstruct) == 28);

struct CMDHAND_DEVICEINFOstruct {
    unsigned char bytes[6];  // bytes[1]: the capability level
};
static_assert(sizeof(CMDHAND_DEVICEINFOstruct) == 6);

struct CMDHAND_DATAACQstruct {
    unsigned char first;
    unsigned char mode;
    unsigned int firstWord;  // a memory read's start address
    unsigned int secondWord;
    unsigned char last;
};

struct CMDHAND_CALIBRATION_POINT {
    int x;       // 16 bits on the wire, high byte first
    int y;       // likewise
    int first;   // one byte on the wire
    int second;  // one byte on the wire
};
inline constexpr unsigned int kCalibrationPointWireBytes = 6;

struct CMDHAND_FLASH_INFOstruct {
    // Classic: the first three; second family: the first six; the header
    // checksums: the eighth and ninth.
    unsigned int values[9];
};

struct CMDHAND_NOISEstruct {
    unsigned int values[3];
};

struct CMDHAND_STATstruct {
    std::uint16_t values[4];
};

struct CMDHAND_COMMSTATEstruct {
    bool flags[3];
};

struct CMDHAND_BIDIPROFILEstruct {
    unsigned char profile;
    unsigned char value;  // when the profile is 2
};

struct CMDHAND_PENVERSIONstruct {
    unsigned char version;
};

struct CMDHAND_DONGLE_VERSIONstruct {
    unsigned int values[3];
    unsigned char type;
    char text[35];  // NUL in the last byte
};
static_assert(sizeof(CMDHAND_DONGLE_VERSIONstruct) == 48);

struct CMDHAND_DONGLE_SETMACstruct {
    unsigned char address[6];
};

struct CMDHAND_DONGLE_GETMACstruct {
    unsigned char bytes[21];
};
static_assert(sizeof(CMDHAND_DONGLE_GETMACstruct) == 21);

struct CMDHAND_ERRLOGSTATstruct {
    unsigned int count;
    unsigned int next;
};

struct CMDHAND_ERRLOGENTRYstruct {
    unsigned char bytes[118];  // two words, then the entry's text as it came
};
static_assert(sizeof(CMDHAND_ERRLOGENTRYstruct) == 118);

struct CMDHAND_BOARDINFOstruct {
    int values[5];
};
