// The receiver's Bluetooth radio module, configured through the receiver:
// in serial pass-through, each byte for the module goes out as one
// WriteToSerial command, and the module's answer comes back in packets of
// type 7. Three module kinds speak three dialects of the module's text
// language: BlueGiga and RN41 (told apart by GetVersion's flags) and, on
// receivers of firmware 5.0 or older, the legacy module. Each operation
// speaks the dialect of the module at hand, and answers false where its
// dialect has no such operation.
//
// Threads: the receive ring is written by the port manager's read thread
// and read by the caller: one writer and one reader, each owning its index.
// RN41BGAccess, one lock for the process, serialises the module dialogues
// that must not meet (a reply could be taken by another dialogue); every
// path that takes it releases it once.
#pragma once

#include "commandhandler.h"
#include "portmanager.h"
#include "skribsys_api.h"

#include <atomic>
#include <cstddef>

extern SKRIBSYS_API pthread_mutex_t RN41BGAccess;
extern SKRIBSYS_API bool RN41BGAccess_Created;

class SKRIBSYS_API CSkribBluetoothCommandHandler : public CPortManagerDummyCallbackObject {
public:
    enum SECURITY_MODE { SECURITY_MODE_0 = 0, SECURITY_MODE_1 = 1, SECURITY_MODE_2 = 2, SECURITY_MODE_3 = 3 };

    static constexpr unsigned char kModuleDataPacket = 0x07;  // byte 1 the count, then the module's bytes
    // Room for a whole BlueGiga listing: the caller reads an answer after
    // its last byte went out, and the receiver may send it all meanwhile.
    static constexpr std::size_t kRingSize = 1024;
    static constexpr std::size_t kListingSize = 800;  // a BlueGiga "SET" listing
    static constexpr std::size_t kMaxNameLength = 128;
    // A read ends after this long without a byte, looked at this often.
    static constexpr unsigned int kReadQuietMs = 100;
    static constexpr unsigned int kReadLookMs = 10;

    // Reads the receiver's version once (which says the module's kind).
    CSkribBluetoothCommandHandler(CCommandHandler *handler, CPortManager *pm);
    virtual ~CSkribBluetoothCommandHandler();
    CSkribBluetoothCommandHandler(const CSkribBluetoothCommandHandler &) = delete;
    CSkribBluetoothCommandHandler &operator=(const CSkribBluetoothCommandHandler &) = delete;

    // Puts the receiver in pass-through and listens to the module; pair
    // with CloseConnection, which takes the receiver out of it again.
    [[nodiscard]] bool InitializeConnection();
    [[nodiscard]] bool CloseConnection();

    // The port manager's callback for a type-7 packet.
    void ReceivedSerialData(CPortManager *pm);
    [[nodiscard]] bool WriteToBluetoothModule(const unsigned char *bytes, int length, int *written);
    // Up to length bytes; ends early after kReadQuietMs without a byte.
    [[nodiscard]] int ReadFromBluetoothModule(unsigned char *out, int length);
    void ClearReceiveBuffer();
    [[nodiscard]] bool QueryDevice();

    [[nodiscard]] bool EnterCommandMode();
    [[nodiscard]] bool ExitCommandMode();
    [[nodiscard]] bool Reboot();
    [[nodiscard]] bool SetFriendlyName(const char *name);
    [[nodiscard]] bool GetFriendlyName(char *out);  // at least kMaxNameLength + 1 bytes
    [[nodiscard]] bool SetConnectable(bool on);
    [[nodiscard]] bool GetConnectable(bool *on);
    [[nodiscard]] bool SetDiscoverable(bool on);
    [[nodiscard]] bool GetDiscoverable(bool *on);
    [[nodiscard]] bool GetMACAddress(unsigned char *out);  // 18 bytes: the address text and a NUL
    [[nodiscard]] bool SetSecurityMode(SECURITY_MODE mode);
    [[nodiscard]] bool GetSecurityMode(SECURITY_MODE &mode);
    [[nodiscard]] bool SetPINCode(const char *pin);

private:
    enum class Module { BlueGiga, RN41, Legacy };
    Module module() const;

    [[nodiscard]] bool write(const char *text);
    // Reads count bytes and checks they are expected.
    [[nodiscard]] bool answers(std::size_t count, const char *expected);
    // Sends text and checks the answer, the ring cleared first: what is
    // left of an earlier answer ("\r\n" after "END", say) never answers it.
    [[nodiscard]] bool ask(const char *text, std::size_t count, const char *expected);
    // A BlueGiga setting line, under the module lock: false only when it
    // could not be sent.
    [[nodiscard]] bool blueGigaSet(const char *line);
    // A BlueGiga "SET" listing into m_listing; false when nothing came.
    [[nodiscard]] bool readListing();
    // The text after key in the last listing, up to the end of its line.
    [[nodiscard]] bool listingValue(const char *key, char *out, std::size_t size) const;
    [[nodiscard]] bool readToggle(const char *query, const char *prefix, bool *on);

    CCommandHandler *m_handler;
    CPortManager *m_pm;
    unsigned char m_packet[8] = {};
    unsigned char m_ring[kRingSize] = {};
    std::atomic<std::size_t> m_readIndex{0};
    std::atomic<std::size_t> m_writeIndex{0};
    char m_listing[kListingSize] = {};
};

// The RN41 needs a pause after a PIN change before it takes the next
// dialogue: made and destroyed with RN41BGAccess held, it waits that long.
class SKRIBSYS_API CSkribBluetoothSpecial : public CSkribBluetoothCommandHandler {
public:
    static constexpr unsigned int kSettleMs = 2000;
    using CSkribBluetoothCommandHandler::CSkribBluetoothCommandHandler;
    ~CSkribBluetoothSpecial() override;
};
