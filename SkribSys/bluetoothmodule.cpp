/*
 * Configures the receiver's Bluetooth module by relaying its text command language through the
 * receiver. Outgoing bytes go one WriteToSerial command each. Answers reach ReceivedSerialData on
 * the port manager's thread, which puts them in a ring buffer that ReadFromBluetoothModule drains
 * on the caller's thread. Each operation picks the module's dialect from module(), which reads
 * flags that GetVersion sets in the constructor. InitializeConnection must run before any dialogue
 * and CloseConnection after the last one. Dialogues that must not interleave hold the process-wide
 * RN41BGAccess lock for their whole length through a ModuleDialogue.
 */
#include "bluetoothmodule.h"

#include "packets.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

// Created once per process by createAccess, however many handlers are built; RN41BGAccess_Created
// records that it exists.
pthread_mutex_t RN41BGAccess;
bool RN41BGAccess_Created = false;

namespace {

std::once_flag accessCreated;

// RN41BGAccess is error-checking: a second take by its holder or a release
// by anyone else is refused, and a debug build stops there.
void createAccess()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&RN41BGAccess, &attributes);
    pthread_mutexattr_destroy(&attributes);
    RN41BGAccess_Created = true;
}

// Holds RN41BGAccess for a dialogue, once.
class ModuleDialogue {
public:
    // Blocks until no other dialogue holds the lock. In a release build, a refused take is printed
    // and the dialogue goes on without the lock.
    ModuleDialogue()
    {
        if (const int taken = pthread_mutex_lock(&RN41BGAccess); taken != 0) {
            std::fprintf(stderr, "RN41BGAccess not taken: %s\n", std::strerror(taken));
            assert(!"RN41BGAccess taken twice");
        }
    }
    ~ModuleDialogue()
    {
        if (const int released = pthread_mutex_unlock(&RN41BGAccess); released != 0) {
            std::fprintf(stderr, "RN41BGAccess not released: %s\n", std::strerror(released));
            assert(!"RN41BGAccess released unheld");
        }
    }
    ModuleDialogue(const ModuleDialogue &) = delete;
    ModuleDialogue &operator=(const ModuleDialogue &) = delete;
};

// Answers of the module's text language.
constexpr char kAck[] = "ACK\r";
constexpr std::size_t kAckLength = 4;
// BlueGiga answers a setting with a line or two: read and dropped.
constexpr int kBlueGigaAnswerBytes = 60;
// The module needs this pause after "$$$" before its "CMD" answer can be read.
constexpr unsigned int kCommandModeSettleMs = 1000;
constexpr unsigned int kLegacyNamePauseMs = 300;
// The legacy module answers a new name several times, so its answers are read this many times,
// kLegacyNamePauseMs apart.
constexpr int kLegacyNameAnswers = 3;
constexpr std::size_t kAddressLength = 17;  // aa:bb:cc:dd:ee:ff
// Any size works, because ClearReceiveBuffer only looks for a read that returns nothing.
constexpr int kClearChunk = 6;

} // namespace

// GetVersion is run for its side effect of setting isThisSys5BG and isThisSys5RN41, which module()
// reads for the rest of this object's life.
CSkribBluetoothCommandHandler::CSkribBluetoothCommandHandler(CCommandHandler *handler, CPortManager *pm)
    : m_handler(handler), m_pm(pm)
{
    CMDHAND_VERSIONstruct version{};
    // Only for the module flags it sets, which a failed read sets too.
    (void)m_handler->GetVersion(version);
    std::call_once(accessCreated, createAccess);
}

CSkribBluetoothCommandHandler::~CSkribBluetoothCommandHandler() = default;

CSkribBluetoothSpecial::~CSkribBluetoothSpecial() { Sleep(kSettleMs); }

// BlueGiga is tested first, so it wins if both flags are set. With neither flag set, the module is
// taken to be the legacy kind.
CSkribBluetoothCommandHandler::Module CSkribBluetoothCommandHandler::module() const
{
    if (isThisSys5BG)
        return Module::BlueGiga;
    return isThisSys5RN41 ? Module::RN41 : Module::Legacy;
}

bool CSkribBluetoothCommandHandler::InitializeConnection()
{
    // The ring is emptied before the subscription starts, so the callback never writes beside
    // stale indices from an earlier connection.
    m_readIndex = 0;
    m_writeIndex = 0;
    if (!m_handler->SetSerialPassthroughMode(true))
        return false;
    if (!m_pm->SetDataCallbackFunction(kModuleDataPacket, this,
                                       portManagerCallback(&CSkribBluetoothCommandHandler::ReceivedSerialData),
                                       m_packet)) {
        // Undone as far as it goes; the refused subscription is the answer.
        (void)m_handler->SetSerialPassthroughMode(false);
        return false;
    }
    if (module() == Module::Legacy) {
        // The first answer may be stale, so a second query follows; neither
        // decides the opening: the dialogues after it check their own answers.
        (void)QueryDevice();
        (void)QueryDevice();
    } else {
        // The ring is drained for kReadQuietMs, so bytes the module sent while pass-through began
        // don't answer the first dialogue.
        ClearReceiveBuffer();
    }
    return true;
}

bool CSkribBluetoothCommandHandler::CloseConnection()
{
    // The subscription is cancelled before pass-through ends, so no late packet reaches
    // ReceivedSerialData after the connection is closed.
    m_pm->CancelDataRequest(kModuleDataPacket);
    // The module is let go whatever the receiver answers.
    (void)m_handler->SetSerialPassthroughMode(false);
    return true;
}

void CSkribBluetoothCommandHandler::ReceivedSerialData(CPortManager *)
{
    // Byte 0 of a packet is its type and byte 1 its count, so a count larger than the packet can
    // carry is cut to the payload room.
    constexpr std::size_t kMaxBytes = skribsys::kClassicPacketSize - 2;
    const std::size_t count = std::min<std::size_t>(m_packet[1], kMaxBytes);
    std::size_t at = m_writeIndex.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        // One slot always stays empty so that a full ring differs from an empty one, which gives
        // kRingSize - 1 bytes of room. With write index 1023 and read index 0, next is 0, so the
        // ring counts as full.
        const std::size_t next = (at + 1) % kRingSize;
        if (next == m_readIndex.load(std::memory_order_acquire)) {
            // Full: the bytes nobody reads are dropped, never the unread ones.
            std::fprintf(stderr, "Bluetooth module: %zu answer bytes dropped, nobody reads them\n", count - i);
            break;
        }
        m_ring[at] = m_packet[2 + i];
        at = next;
    }
    // Release ordering publishes the stored bytes before the new index, and the reader's acquire
    // load pairs with it.
    m_writeIndex.store(at, std::memory_order_release);
}

bool CSkribBluetoothCommandHandler::WriteToBluetoothModule(const unsigned char *bytes, int length, int *written)
{
    int sent = 0;
    // Stops at the first refused byte. The bytes before it have already reached the module and
    // can't be taken back.
    for (; sent < length; ++sent)
        if (!m_handler->WriteToSerial(bytes[sent]))
            break;
    if (written)
        *written = sent;
    return sent == length;
}

int CSkribBluetoothCommandHandler::ReadFromBluetoothModule(unsigned char *out, int length)
{
    int got = 0;
    unsigned int quiet = 0;
    // The quiet count only grows while the ring is empty, and each byte resets it. A read
    // therefore returns after ten empty 10 ms looks, or once length bytes have arrived, however
    // long that takes.
    while (got < length && quiet < kReadQuietMs) {
        const std::size_t at = m_readIndex.load(std::memory_order_relaxed);
        if (at == m_writeIndex.load(std::memory_order_acquire)) {
            Sleep(kReadLookMs);
            quiet += kReadLookMs;
            continue;
        }
        out[got++] = m_ring[at];
        // Only the reader moves the read index. Release ordering tells the writer that the slot is
        // free again.
        m_readIndex.store((at + 1) % kRingSize, std::memory_order_release);
        quiet = 0;
    }
    return got;
}

void CSkribBluetoothCommandHandler::ClearReceiveBuffer()
{
    unsigned char scratch[kClearChunk];
    // Each call lasts at least kReadQuietMs, because it ends only after a read that finds nothing
    // for that long.
    while (ReadFromBluetoothModule(scratch, kClearChunk) > 0) {
    }
}

bool CSkribBluetoothCommandHandler::write(const char *text)
{
    return WriteToBluetoothModule(reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)), nullptr);
}

bool CSkribBluetoothCommandHandler::ask(const char *text, std::size_t count, const char *expected)
{
    ClearReceiveBuffer();
    return write(text) && answers(count, expected);
}

bool CSkribBluetoothCommandHandler::answers(std::size_t count, const char *expected)
{
    unsigned char answer[16] = {};
    // Only strlen(expected) bytes are compared, so answers(4, "CMD") reads "CMD" and one more byte
    // but checks only the first three. A count above 16 fails without reading.
    if (count > sizeof answer || ReadFromBluetoothModule(answer, int(count)) != int(count))
        return false;
    return std::memcmp(answer, expected, std::strlen(expected)) == 0;
}

bool CSkribBluetoothCommandHandler::blueGigaSet(const char *line)
{
    // The lock is held from the clear through the read, so another thread's dialogue can't take
    // this setting's answer.
    const ModuleDialogue dialogue;
    ClearReceiveBuffer();
    if (!write(line))
        return false;
    unsigned char answer[kBlueGigaAnswerBytes];
    (void)ReadFromBluetoothModule(answer, kBlueGigaAnswerBytes);  // a setting's answer says nothing we use
    return true;
}

bool CSkribBluetoothCommandHandler::QueryDevice()
{
    if (module() != Module::Legacy)
        return true;
    return ask("?\r", kAckLength, kAck);
}

bool CSkribBluetoothCommandHandler::EnterCommandMode()
{
    // The BlueGiga dialect has no command mode. This method takes no lock, so a caller that needs
    // one must already hold RN41BGAccess.
    if (module() == Module::BlueGiga)
        return false;
    ClearReceiveBuffer();
    if (!write("$$$\r"))
        return false;
    Sleep(kCommandModeSettleMs);
    return answers(4, "CMD");
}

bool CSkribBluetoothCommandHandler::ExitCommandMode()
{
    // The lock is its callers' to hold: taking or releasing it here would
    // pair with nothing.
    if (module() == Module::BlueGiga)
        return false;
    return ask("---\r", 3, "END");
}

bool CSkribBluetoothCommandHandler::Reboot()
{
    if (module() == Module::BlueGiga)
        return false;
    const ModuleDialogue dialogue;
    // No answer is read, because the module restarts on this command.
    return write("R,1\r");
}

bool CSkribBluetoothCommandHandler::SetFriendlyName(const char *name)
{
    // snprintf cuts a longer name to fit, so at most kMaxNameLength + 15 characters including the
    // command go out.
    char text[kMaxNameLength + 16];
    switch (module()) {
    case Module::BlueGiga:
        std::snprintf(text, sizeof text, "SET BT NAME %s\n", name);
        return blueGigaSet(text);
    case Module::RN41: {
        // In the RN41 dialect the name is only written. Whether the module took it is not checked.
        const ModuleDialogue dialogue;
        ClearReceiveBuffer();
        std::snprintf(text, sizeof text, "SN,%s\r", name);
        return write(text);
    }
    case Module::Legacy: {
        std::snprintf(text, sizeof text, "F0%s\r", name);
        ClearReceiveBuffer();
        if (!write(text))
            return false;
        bool acknowledged = false;
        // All three answers are read to drain them. Only the last one decides the result.
        for (int i = 0; i < kLegacyNameAnswers; ++i) {
            Sleep(kLegacyNamePauseMs);
            acknowledged = answers(kAckLength, kAck);
        }
        return acknowledged;
    }
    }
    return false;
}

bool CSkribBluetoothCommandHandler::GetFriendlyName(char *out)
{
    switch (module()) {
    case Module::BlueGiga: {
        const ModuleDialogue dialogue;
        // The name comes from m_listing as left by the last readListing. No listing is read here.
        return listingValue("NAME ", out, kMaxNameLength + 1);
    }
    case Module::RN41: {
        const ModuleDialogue dialogue;
        ClearReceiveBuffer();
        // EnterCommandMode runs inside this dialogue's lock, since it takes none of its own.
        if (!EnterCommandMode() || !write("GN\r"))
            return false;
        unsigned char name[kMaxNameLength] = {};
        const int got = ReadFromBluetoothModule(name, int(kMaxNameLength) - 1);
        // Leading newlines and trailing CR/LF are stripped. "\nMyName\r\n" (got 9) gives from 1
        // and to 7, so out holds "MyName". At most kMaxNameLength - 1 bytes are read, so the copy
        // and its NUL fit in out.
        int from = 0;
        while (from < got && name[from] == '\n')
            ++from;
        int to = got;
        while (to > from && (name[to - 1] == '\r' || name[to - 1] == '\n'))
            --to;
        std::memcpy(out, name + from, std::size_t(to - from));
        out[to - from] = '\0';
        (void)ExitCommandMode();  // the name is read; the next dialogue enters command mode again
        // The result reports that bytes arrived, even if stripping left the name empty.
        return got > 0;
    }
    case Module::Legacy: {
        if (!ask("?F0\r", 2, "f0"))
            return false;
        unsigned char name[kMaxNameLength] = {};
        const int got = ReadFromBluetoothModule(name, int(kMaxNameLength) - 1);
        if (got < 1)
            return false;
        std::memcpy(out, name, std::size_t(got));
        // "Pen\r" (got 4) becomes "Pen".
        out[got - 1] = '\0';  // in place of the closing carriage return
        return true;
    }
    }
    return false;
}

bool CSkribBluetoothCommandHandler::readToggle(const char *query, const char *prefix, bool *on)
{
    constexpr int kLongest = 6;
    unsigned char answer[kLongest] = {};
    ClearReceiveBuffer();
    if (!write(query))
        return false;
    const int got = ReadFromBluetoothModule(answer, kLongest);
    // The answer is the two-byte prefix followed by "ON\r" or "OFF\r". So "c0ON\r" is 5 bytes and
    // means on, and "c0OFF\r" is 6 bytes and means off. Any other length fails, and *on is left
    // unchanged.
    if ((got != 5 && got != 6) || std::memcmp(answer, prefix, 2) != 0)
        return false;
    *on = got == 5;
    return true;
}

bool CSkribBluetoothCommandHandler::SetConnectable(bool on)
{
    if (module() == Module::BlueGiga)
        return false;
    return ask(on ? "C0ON\r" : "C0OFF\r", kAckLength, kAck);
}

bool CSkribBluetoothCommandHandler::GetConnectable(bool *on)
{
    if (module() == Module::BlueGiga)
        return false;
    return readToggle("?C0\r", "c0", on);
}

bool CSkribBluetoothCommandHandler::SetDiscoverable(bool on)
{
    switch (module()) {
    case Module::BlueGiga:
        // Page mode 4 counts as discoverable and 2 as not, which matches how GetDiscoverable reads
        // digits 3–4 and 0–2.
        return blueGigaSet(on ? "SET BT PAGEMODE 4 4000 1\n" : "SET BT PAGEMODE 2 4000 1\n");
    case Module::RN41:
        return true;  // always discoverable
    case Module::Legacy:
        return ask(on ? "D0ON\r" : "D0OFF\r", kAckLength, kAck);
    }
    return false;
}

bool CSkribBluetoothCommandHandler::readListing()
{
    ClearReceiveBuffer();
    if (!write("SET\n"))
        return false;
    // One byte is kept free for the terminator, so m_listing is always a C string that
    // listingValue can search. Its contents hold until the next readListing.
    const int got = ReadFromBluetoothModule(reinterpret_cast<unsigned char *>(m_listing), int(kListingSize) - 1);
    m_listing[got] = '\0';
    return got > 0;
}

bool CSkribBluetoothCommandHandler::listingValue(const char *key, char *out, std::size_t size) const
{
    const char *at = std::strstr(m_listing, key);
    if (!at)
        return false;
    at += std::strlen(key);
    std::size_t length = 0;
    // At most size - 1 characters are copied. With "BDADDR " and size 18, that is up to the 17
    // characters of an address.
    while (at[length] && at[length] != '\r' && at[length] != '\n' && length + 1 < size)
        ++length;
    std::memcpy(out, at, length);
    out[length] = '\0';
    return true;
}

bool CSkribBluetoothCommandHandler::GetDiscoverable(bool *on)
{
    switch (module()) {
    case Module::BlueGiga: {
        const ModuleDialogue dialogue;
        if (!readListing())
            return false;
        const char *mode = std::strstr(m_listing, "PAGEMODE ");
        if (!mode)
            return false;
        const char digit = mode[std::strlen("PAGEMODE ")];
        if (digit == '3' || digit == '4')
            *on = true;
        else if (digit >= '0' && digit <= '2')
            *on = false;
        else
            return false;
        return true;
    }
    case Module::RN41:
        return true;  // output untouched: the module does not say
    case Module::Legacy:
        return readToggle("?D0\r", "d0", on);
    }
    return false;
}

bool CSkribBluetoothCommandHandler::GetMACAddress(unsigned char *out)
{
    if (module() != Module::BlueGiga)
        return false;
    const ModuleDialogue dialogue;
    char address[kAddressLength + 1] = {};
    // A shorter value is refused by the length check. The 18 bytes copied are the address text and
    // its NUL.
    if (!readListing() || !listingValue("BDADDR ", address, sizeof address) || std::strlen(address) != kAddressLength)
        return false;
    std::memcpy(out, address, sizeof address);
    return true;
}

bool CSkribBluetoothCommandHandler::SetSecurityMode(SECURITY_MODE mode)
{
    switch (module()) {
    case Module::BlueGiga:
        // Only modes 0 and 1 reach the module. They send "AUTH *" with no PIN, while modes 2 and 3
        // return true without a dialogue.
        if (mode != SECURITY_MODE_0 && mode != SECURITY_MODE_1)
            return true;  // nothing to say to the module
        return blueGigaSet("SET BT AUTH *\n");
    case Module::RN41:
        return true;
    case Module::Legacy: {
        const char *command = nullptr;
        // The legacy dialect has three levels: modes 0 and 1 both map to L0, 2 to L1 and 3 to L2.
        // GetSecurityMode maps the answers back.
        switch (mode) {
        case SECURITY_MODE_0:
        case SECURITY_MODE_1: command = "L0\r"; break;
        case SECURITY_MODE_2: command = "L1\r"; break;
        case SECURITY_MODE_3: command = "L2\r"; break;
        }
        return command && ask(command, kAckLength, kAck);
    }
    }
    return false;
}

bool CSkribBluetoothCommandHandler::GetSecurityMode(SECURITY_MODE &mode)
{
    switch (module()) {
    case Module::BlueGiga: {
        const ModuleDialogue dialogue;
        char pin[kListingSize] = {};
        // Mode 3 is reported if the last listing held in m_listing shows an "AUTH * " line
        // followed by a PIN, otherwise mode 0. No listing is read here.
        const bool secured = listingValue("AUTH * ", pin, sizeof pin) && pin[0] != '\0';
        mode = secured ? SECURITY_MODE_3 : SECURITY_MODE_0;
        return true;
    }
    case Module::RN41:
        return false;
    case Module::Legacy: {
        unsigned char answer[3] = {};
        ClearReceiveBuffer();
        // The answer must be exactly 'l', a digit and a carriage return. "l1\r" gives mode 2, and
        // "l2\r" or "l3\r" give mode 3.
        if (!write("?L\r") || ReadFromBluetoothModule(answer, 3) != 3 || answer[0] != 'l' || answer[2] != '\r')
            return false;
        switch (answer[1]) {
        case '0': mode = SECURITY_MODE_0; return true;
        case '1': mode = SECURITY_MODE_2; return true;
        case '2':
        case '3': mode = SECURITY_MODE_3; return true;
        default: return false;
        }
    }
    }
    return false;
}

bool CSkribBluetoothCommandHandler::SetPINCode(const char *pin)
{
    // The PIN is cut to fit 64 bytes together with its command.
    char text[64];
    switch (module()) {
    case Module::BlueGiga:
        std::snprintf(text, sizeof text, "SET BT AUTH * %s\n", pin);
        return blueGigaSet(text);
    case Module::RN41: {
        const ModuleDialogue dialogue;
        ClearReceiveBuffer();
        std::snprintf(text, sizeof text, "SP,%s\r", pin);
        // ask clears the ring again and expects "AOK" back. The lock covers the settle time that
        // follows, so no other dialogue starts before the module is ready.
        const bool accepted = ask(text, 3, "AOK");
        // The module takes its time over a new PIN: no dialogue meanwhile.
        Sleep(CSkribBluetoothSpecial::kSettleMs);
        return accepted;
    }
    case Module::Legacy:
        std::snprintf(text, sizeof text, "S4%s\r", pin);
        return ask(text, kAckLength, kAck);
    }
    return false;
}
