// The exchange's reply handling with whatever a receiver may send: every
// command of both families runs in turn, and each write of the host is
// answered at once with the next chunk of the input as the receiver's
// packets. No crash, no hang: every exchange ends with a result.
//
// Input: a byte choosing the family (odd: the second), then chunks of
// [count][count packets of the family's size]; a chunk answers one write.
// The run ends with the input (the exchange under way times out).
#include "commandhandler.h"
#include "packets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The receiver's side: each write of the host is answered with the next
// chunk of the input.
class Script {
public:
    Script(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    void answer(CPortManager &link)
    {
        if (m_at >= m_size)
            return;
        const std::size_t packetSize = std::size_t(link.GetPacketSize());
        const std::size_t count = m_data[m_at++] % 8;
        for (std::size_t i = 0; i < count && m_at < m_size; ++i) {
            unsigned char packet[skribsys::kOrlixPacketSize] = {};
            const std::size_t take = std::min(packetSize, m_size - m_at);
            std::memcpy(packet, m_data + m_at, take);
            m_at += take;
            link.NewDataArrived(packet[0], packet);
        }
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Links whose receiver is the script, of either family.
class ClassicLink : public CSerial_PM {
public:
    explicit ClassicLink(Script &script)
        : CSerial_PM("fuzz", -1, int(skribsys::kClassicPacketSize)), m_script(script)
    {
    }
    bool WriteToSkrib(unsigned char *, unsigned int) override
    {
        m_script.answer(*this);
        return true;
    }

private:
    Script &m_script;
};

class OrlixLink : public COrlix2PortManager {
public:
    explicit OrlixLink(Script &script) : COrlix2PortManager("fuzz"), m_script(script) {}
    bool WriteToSkrib(unsigned char *, unsigned int) override
    {
        m_script.answer(*this);
        return true;
    }
    bool WriteOrlixPackets(unsigned char *, unsigned int) override
    {
        m_script.answer(*this);
        return true;
    }

private:
    Script &m_script;
};

// The commands' results are not looked at: whatever the receiver sends,
// an exchange must end with a result, without a crash or a hang.
void runClassic(CCommandHandler &h, const Script &script)
{
    CMDHAND_VERSIONstruct version{};
    CMDHAND_SERNUMstruct serial{};
    CMDHAND_STATstruct stat{};
    CMDHAND_FLASH_INFOstruct flash{};
    CMDHAND_DEVICEINFOstruct info{};
    CMDHAND_DATAACQstruct acquisition{};
    CMDHAND_DONGLE_VERSIONstruct dongle{};
    CMDHAND_DONGLE_GETMACstruct mac{};
    CMDHAND_BIDIPROFILEstruct bidi{};
    CMDHAND_COMMSTATEstruct comm{};
    static unsigned char samples[3216];
    unsigned int words[3], value = 0;
    int size = 0, first = 0, second = 0;
    bool on = false;
    unsigned char user[40] = {}, sector[64] = {};
    CMDHAND_CALIBRATION_POINT points[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    if (script.done())
        return;
    (void)h.GetLastStat();
    if (script.done())
        return;
    (void)h.GetVersion(version);
    if (script.done())
        return;
    (void)h.GetSerialNumber(serial);
    if (script.done())
        return;
    (void)h.ReadMemory(0x100, 3, words);
    if (script.done())
        return;
    (void)h.GetStat(stat, &size);
    if (script.done())
        return;
    (void)h.GetFlashInfo(flash, true);
    if (script.done())
        return;
    (void)h.GetReceiverSpacing(&value);
    if (script.done())
        return;
    (void)h.GetGainCtrl(&on, &first, &second);
    if (script.done())
        return;
    (void)h.GetDeviceInfo(&info);
    if (script.done())
        return;
    (void)h.GetPowerDownMode(&value);
    if (script.done())
        return;
    (void)h.SetPowerDownMode(true);
    if (script.done())
        return;
    (void)h.SaveCalibrationSet(1, 3, points);
    if (script.done())
        return;
    (void)h.EnumCalibTable(0, &value, &value, &value);
    if (script.done())
        return;
    (void)h.GetUserDataLength(&size);
    if (script.done())
        return;
    (void)h.GetUserData(user, int(sizeof user));
    if (script.done())
        return;
    (void)h.SetUserData(user, int(sizeof user));
    if (script.done())
        return;
    (void)h.GetAcqState(&acquisition);
    if (script.done())
        return;
    (void)h.GetAcqState(value);
    if (script.done())
        return;
    (void)h.GetHeader2Checksum(flash);
    if (script.done())
        return;
    (void)h.GetCommState(comm);
    if (script.done())
        return;
    (void)h.GetIRData(samples, size);
    if (script.done())
        return;
    (void)h.GetBiDiProfile(bidi);
    if (script.done())
        return;
    (void)h.GetDongleVersion(dongle);
    if (script.done())
        return;
    (void)h.GetDongleMACAddress(mac);
    if (script.done())
        return;
    (void)h.WriteFlashSector(0x40, sector);
    unsigned char command[8] = {skribsys::kCommandPacket, skribsys::kWriteFlashCode};
    std::vector<unsigned char> data(4 * 8, skribsys::kHostDataPacket);
    if (script.done())
        return;
    (void)h.ExecuteCommand_internalBigBuffer(command, CMD_DATA_TO_DEVICE, 4, data.data(), false);
}

void runOrlix(CCommandHandler &h, const Script &script)
{
    CMDHAND_VERSIONstruct version{};
    CMDHAND_SERNUMstruct serial{};
    CMDHAND_FLASH_INFOstruct flash{};
    CMDHAND_ERRLOGSTATstruct status{};
    CMDHAND_ERRLOGENTRYstruct entry{};
    CMDHAND_BOARDINFOstruct board{};
    std::vector<unsigned char> user(200);
    int length = 0;
    if (script.done())
        return;
    (void)h.GetLastStatOrlix();
    if (script.done())
        return;
    (void)h.GetVersionOrlix(version);
    if (script.done())
        return;
    (void)h.GetSerialNumberOrlix(serial);
    if (script.done())
        return;
    (void)h.GetFlashInfoOrlix(flash);
    if (script.done())
        return;
    (void)h.GetErrorLogStatusOrlix(status);
    if (script.done())
        return;
    (void)h.GetErrorLogEntryOrlix(1, entry);
    if (script.done())
        return;
    (void)h.GetUserDataLengthOrlix(&length);
    if (script.done())
        return;
    (void)h.GetUserDataOrlix(user.data(), int(user.size()));
    if (script.done())
        return;
    (void)h.SetUserDataOrlix(user.data(), int(user.size()));
    if (script.done())
        return;
    (void)h.GetBoardInfoOrlix(board);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the family.
    Script script(data + 1, size - 1);
    // A reply either came with the write or does not come.
    constexpr unsigned int kNoWaitMs = 1;
    if (data[0] & 1) {
        OrlixLink link(script);
        CCommandHandler handler(static_cast<COrlix2PortManager &>(link));
        handler.SetReplyTimeout(kNoWaitMs);
        handler.SetRetryPause(0);
        runOrlix(handler, script);
    } else {
        ClassicLink link(script);
        CCommandHandler handler(static_cast<CPortManager &>(link));
        handler.SetReplyTimeout(kNoWaitMs);
        handler.SetRetryPause(0);
        runClassic(handler, script);
    }
    return 0;
}
