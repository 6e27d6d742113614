/*
 * Runs one command exchange with the receiver over a port manager. It registers a data request for
 * the reply packets, writes the command packet and any data packets, then waits on an event until
 * all the reply packets have arrived or the timeout passes. Classic and Orlix receivers differ in
 * packet size and packet types, and a ReceiverFamily carries those differences through execute,
 * exchange and its checked variant. Each result is recorded as the last result and errors as the
 * last error text, both under m_lastErrorLock. A flash update runs on a second handler it owns,
 * while commands on this handler are refused until EndFlashUpdate.
 */
#include "commandhandler.h"

#include "byteorder.h"
#include "flashupdater.h"
#include "packets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace skribsys;

// These two flags are defined here and read by the Bluetooth module to choose its dialect.
bool isThisSys5RN41 = false;
bool isThisSys5BG = false;
// Receives the classic restart acknowledgement, which nobody reads.
unsigned char dummy[8];

// A classic handler has no Orlix port manager, so ExecuteCommandOrlix refuses every command on it.
CCommandHandler::CCommandHandler(CPortManager &portManager)
    : m_portManager(&portManager), m_family(kClassicFamily), m_replyEvent(CreateEvent())
{
    InitializeCriticalSection(&m_commandLock);
    std::snprintf(m_lastError, sizeof m_lastError, "Command Handler Constructed");
}

CCommandHandler::CCommandHandler(COrlix2PortManager &portManager)
    : m_portManager(&portManager), m_orlixPortManager(&portManager), m_family(kOrlixFamily),
      m_replyEvent(CreateEvent())
{
    InitializeCriticalSection(&m_commandLock);
    std::snprintf(m_lastError, sizeof m_lastError, "Command Handler Constructed");
}

CCommandHandler::~CCommandHandler()
{
    // The flash updater and its handler are ended first, because they belong to this handler.
    EndFlashUpdate();
    DestroyEvent(m_replyEvent);
    DeleteCriticalSection(&m_commandLock);
}

void CCommandHandler::LogError(const char *text)
{
    {
        // Only the copy is locked, so the printf runs without holding the lock.
        const std::lock_guard lock(m_lastErrorLock);
        std::snprintf(m_lastError, sizeof m_lastError, "%s", text);
    }
    std::printf("=== CCommandHandler::LogError [%s]\n", text);
}

char *CCommandHandler::ReadLastError(char *out)
{
    const std::lock_guard lock(m_lastErrorLock);
    // out must hold sizeof m_lastError bytes.
    std::memcpy(out, m_lastError, sizeof m_lastError);
    return out;
}

ExecuteCommandResult CCommandHandler::remember(const ExecuteCommandResult &result)
{
    // Uses the same lock as the error text, so GetLastResult and ReadLastError each see a whole
    // value.
    const std::lock_guard lock(m_lastErrorLock);
    m_lastResult = result;
    return result;
}

namespace {

void traceCommand(const unsigned char *command, int n)
{
    std::printf("ExecuteCommand [0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x] %d\n", command[0], command[1],
                command[2], command[3], command[4], command[5], command[6], command[7], n);
}

} // namespace

ExecuteCommandResult CCommandHandler::execute(const ReceiverFamily &family, bool checked, unsigned char *command,
                                              CMD_DATA_DIR dir, int n, unsigned char *data)
{
    // Only families marked lockedExchange are traced and serialised on m_commandLock. The others
    // run without that lock, so concurrent exchanges on them are not serialised here.
    if (!family.lockedExchange)
        return checked ? checkedExchangeIn(family, command, dir, n, data) : exchangeIn(family, command, dir, n, data);
    traceCommand(command, n);
    CriticalSectionLock lock(m_commandLock);
    return checked ? checkedExchangeIn(family, command, dir, n, data) : exchangeIn(family, command, dir, n, data);
}

ExecuteCommandResult CCommandHandler::ExecuteCommand(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                     unsigned char *data)
{
    return execute(kClassicFamily, false, command, dir, n, data);
}

ExecuteCommandResult CCommandHandler::ExecuteCommandOrlix(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                          unsigned char *data)
{
    // The refusal is recorded like any other result, so GetLastResult reports it.
    if (!m_family.orlix)
        return remember({0, kNotThisFamily});
    return execute(kOrlixFamily, false, command, dir, n, data);
}

bool CCommandHandler::writePackets(const ReceiverFamily &family, unsigned char *data, unsigned int length)
{
    return family.orlix ? m_orlixPortManager->WriteOrlixPackets(data, length)
                        : m_portManager->WriteToSkrib(data, length);
}

ExecuteCommandResult CCommandHandler::exchange(const ReceiverFamily &family, unsigned char *command, CMD_DATA_DIR dir,
                                               int n, unsigned char *data, const std::vector<unsigned char> &types,
                                               const char *who, std::vector<unsigned char> &reply)
{
    ExecuteCommandResult result;
    const auto fail = [&result, this, who](ExchangeError error, const char *what) {
        char text[kErrorTextLength];
        std::snprintf(text, sizeof text, "%s:  %s", who, what);
        LogError(text);
        result.error = error;
        return result;
    };
    // A command of one family to a receiver of the other would take the
    // wrong size of packets.
    if ((family.orlix && !m_orlixPortManager) || std::size_t(m_portManager->GetPacketSize()) != family.packetSize)
        return {0, kNotThisFamily};
    if (m_commandsBlocked) {
        LogError("ExecuteCommand_internal:  Commands locked out.");
        result.error = kCommandsLockedOut;
        return result;
    }
    // A read of n data packets expects n + 1 packets, with the status last. With n = 3 that is 4
    // packets, so reply is sized at 4 × packetSize. Every other direction expects only the status.
    const unsigned int expected = dir == CMD_DATA_FROM_DEVICE ? unsigned(n) + 1 : 1;
    reply.assign(expected * family.packetSize, 0);
    // The event is reset and the request registered before the command is written, so a fast reply
    // can't arrive before anyone is waiting for it.
    ResetEvent(m_replyEvent);
    if (!m_portManager->RequestData(types, reply.data(), expected, m_replyEvent))
        return fail(kRequestRefused, "PortManager refused request.");
    if (!writePackets(family, command, unsigned(family.packetSize))) {
        // Each failure after the request is registered cancels it, so the port manager stops
        // filling this reply buffer once the call returns.
        m_portManager->CancelDataRequest(types);
        return fail(kCommandWriteFailed, "Write failed (command).");
    }
    if (dir == CMD_DATA_TO_DEVICE && n > 0 && !writePackets(family, data, unsigned(n) * unsigned(family.packetSize))) {
        m_portManager->CancelDataRequest(types);
        return fail(kDataWriteFailed, "Write failed (data).");
    }
    if (WaitForEvent(m_replyEvent, m_replyTimeoutMs) != 0) {
        m_portManager->CancelDataRequest(types);
        return fail(kTimedOut, "Timed out.");
    }
    // The request was freed by the port manager with its last packet.
    if (dir == CMD_DATA_FROM_DEVICE) {
        const unsigned char deviceData = family.type(kDeviceDataPacket);
        // Each of the first n packets must be device data. Its type is checked at the start of
        // each packetSize slot.
        for (int i = 0; i < n; ++i)
            if (reply[std::size_t(i) * family.packetSize] != deviceData)
                return fail(kNonDataPacket, "Received non-data packet.");
        // With no data packets asked for, the caller gets the status itself.
        std::memcpy(data, reply.data(), n > 0 ? std::size_t(n) * family.packetSize : family.packetSize);
    }
    const unsigned char *last = reply.data() + (expected - 1) * family.packetSize;
    // The last packet must be an accepted type but not device data. That would happen if the
    // receiver sent more data packets than were asked for.
    if (std::find(types.begin(), types.end(), last[0]) == types.end() || last[0] == family.type(kDeviceDataPacket))
        return fail(kNonStatusPacket, "Received non-status packet.");
    // A status names the command it answers: one for another command is a
    // stray (an earlier exchange's late reply, a confused receiver), and
    // what came with it is not this command's answer.
    if (last[1] != command[1])
        return fail(kStatusForAnotherCommand, "Received status for another command.");
    result.status = last[1];
    return result;
}

ExecuteCommandResult CCommandHandler::GetLastResult() const
{
    const std::lock_guard lock(m_lastErrorLock);
    return m_lastResult;
}

ExecuteCommandResult CCommandHandler::ExecuteCommand_internal(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                              unsigned char *data, bool orlix)
{
    return exchangeIn(familyOf(orlix), command, dir, n, data);
}

ExecuteCommandResult CCommandHandler::ExecuteCommand_internalBigBuffer(unsigned char *command, CMD_DATA_DIR dir,
                                                                       int n, unsigned char *data, bool orlix)
{
    return checkedExchangeIn(familyOf(orlix), command, dir, n, data);
}

ExecuteCommandResult CCommandHandler::exchangeIn(const ReceiverFamily &family, unsigned char *command,
                                                 CMD_DATA_DIR dir, int n, unsigned char *data)
{
    std::vector<unsigned char> reply;
    return remember(exchange(family, command, dir, n, data,
                             {family.type(kStatusPacket), family.type(kDeviceDataPacket),
                              family.type(kReplyStatusPacket)},
                             "ExecuteCommand_internal", reply));
}

// The reply-status type is left out of the accepted types. The status carries an error word, and a
// non-zero word becomes result.error.
ExecuteCommandResult CCommandHandler::checkedExchangeIn(const ReceiverFamily &family, unsigned char *command,
                                                        CMD_DATA_DIR dir, int n, unsigned char *data)
{
    const std::vector<unsigned char> types{family.type(kStatusPacket), family.type(kDeviceDataPacket)};
    std::vector<unsigned char> reply;
    ExecuteCommandResult result =
        exchange(family, command, dir, n, data, types, "ExecuteCommand_internalBigBuffer", reply);
    if (result.error != kExchangeComplete)
        return remember(result);
    // The status packet is the last one in reply, and its error word is stored low byte first.
    const unsigned char *status = reply.data() + reply.size() - family.packetSize;
    static_assert(kStatusErrorHigh == kStatusErrorLow + 1);
    result.error = le16(status + kStatusErrorLow);
    remember(result);
    if (result.error == 0)
        return result;
    char text[kErrorTextLength];
    std::snprintf(text, sizeof text, "ExecuteCommand_internalBigBuffer:  Command %u complete with error %u",
                  result.status, result.error);
    LogError(text);
    if (dir == CMD_DATA_TO_DEVICE && n > 0) {
        // The receiver may still answer data it refused: take it all, so
        // that the next command starts clean.
        std::vector<unsigned char> drained(family.packetSize);
        // Requests one packet at a time until none arrives within the reply timeout or the port
        // manager refuses the request. Each request is cancelled before the next one.
        for (;;) {
            ResetEvent(m_replyEvent);
            if (!m_portManager->RequestData(types, drained.data(), 1, m_replyEvent))
                break;
            const bool arrived = WaitForEvent(m_replyEvent, m_replyTimeoutMs) == 0;
            m_portManager->CancelDataRequest(types);
            if (!arrived)
                break;
        }
    }
    return result;
}

bool CCommandHandler::PrepareToCloseConnection() { return m_portManager->PrepareToCloseConnection(); }

void CCommandHandler::CloseMyHandle(CPortManager *pm) { pm->CloseConnection(); }

bool CCommandHandler::RestartWithCodeInPosition(int position) { return restartInPosition(m_family, position); }

bool CCommandHandler::RestartWithCodeInPositionOrlix(int position)
{
    return restartInPosition(kOrlixFamily, position);
}

// The status callback closes the port manager's connection when the acknowledgement arrives. The
// command is written through WriteToSkrib for either family.
bool CCommandHandler::restartInPosition(const ReceiverFamily &family, int position)
{
    // The acknowledgement closes the link; it lands where no one reads it.
    static unsigned char orlixSink[kOrlixPacketSize];
    unsigned char *sink = family.orlix ? orlixSink : dummy;
    // Neither result is looked at: whether the receiver restarted shows
    // when its link comes back (RestartInPosSync, the updater).
    (void)m_portManager->SetDataCallbackFunction(family.type(kStatusPacket), this,
                                                 portManagerCallback(&CCommandHandler::CloseMyHandle), sink);
    // The packet holds the type, the command and the position. The remaining bytes stay zero, and
    // only family.packetSize of them are sent.
    unsigned char command[kOrlixPacketSize] = {family.type(kCommandPacket), kRestartInPosition,
                                               static_cast<unsigned char>(position)};
    (void)m_portManager->WriteToSkrib(command, unsigned(family.packetSize));
    return true;
}

bool CCommandHandler::readVersion(const ReceiverFamily &family, CMDHAND_VERSIONstruct &version)
{
    return family.orlix ? GetVersionOrlix(version) : GetVersion(version);
}

bool CCommandHandler::RestartInPosSync(int position)
{
    if (!PrepareToCloseConnection() || !RestartWithCodeInPosition(position))
        return false;
    m_portManager->CloseConnection();
    const RestartTiming timing = m_portManager->GetRestartTiming();
    Sleep(timing.delayMs);
    // GetTickCount differences are unsigned, so the limit check still works if the tick count
    // wraps while reconnecting.
    const unsigned int start = GetTickCount();
    while (!m_portManager->InitializeConnection()) {
        if (GetTickCount() - start > timing.reconnectLimitMs)
            return false;
        Sleep(timing.retryMs);
    }
    CMDHAND_VERSIONstruct version{};
    // The restart counts as done only if the receiver reports that it now runs the copy in the
    // requested position.
    return readVersion(m_family, version) && version.highCopy == unsigned(position);
}

bool CCommandHandler::beginUpdate(const struct_SKRIB_FLASHLOAD_CODE &image, const ReceiverFamily &family)
{
    // Only one update can run at a time; a second begin is refused until EndFlashUpdate.
    if (m_flashUpdater)
        return false;
    // The updater sends its commands through a handler of its own, built for this handler's family
    // with the same reply timeout. Commands on this handler are blocked, so exchange returns
    // kCommandsLockedOut until EndFlashUpdate.
    m_flashCommandHandler =
        m_family.orlix ? new CCommandHandler(*m_orlixPortManager) : new CCommandHandler(*m_portManager);
    m_flashCommandHandler->SetReplyTimeout(m_replyTimeoutMs);
    m_flashUpdater = new CFlashUpdater(m_flashCommandHandler, image, family);
    m_commandsBlocked = true;
    return true;
}

bool CCommandHandler::BeginFlashUpdate(const struct_SKRIB_FLASHLOAD_CODE &image)
{
    return beginUpdate(image, kClassicFamily);
}

bool CCommandHandler::BeginFlashUpdateOrlix(const struct_SKRIB_FLASHLOAD_CODE &image)
{
    return beginUpdate(image, kOrlixFamily);
}

void CCommandHandler::AddStepToUpdateProcess(FLASH_UPGRADE_OPERATIONS step)
{
    if (m_flashUpdater)
        m_flashUpdater->AddStepToUpdateProcess(step);
}

void CCommandHandler::StartUpdate()
{
    if (m_flashUpdater)
        m_flashUpdater->StartUpdate();
}

void CCommandHandler::CancelUpdate()
{
    if (m_flashUpdater)
        m_flashUpdater->CancelUpdate();
}

int CCommandHandler::CheckUpdateStatus(FLASH_UPGRADE_OPERATIONS *step, double *stepProgress, double *listProgress,
                                       FLASHLOAD_ERROR_CODE *error)
{
    // Returns 1 when no update has begun, and leaves the outputs unchanged.
    if (!m_flashUpdater)
        return 1;
    return m_flashUpdater->CheckUpdateStatus(step, stepProgress, listProgress, error);
}

void CCommandHandler::EndFlashUpdate()
{
    if (!m_flashUpdater)
        return;
    delete m_flashUpdater;  // cancels an update that runs
    m_flashUpdater = nullptr;
    char text[kErrorTextLength];
    // The update handler's last error is copied into this handler before that handler is deleted,
    // so ReadLastError reports how the update ended.
    LogError(m_flashCommandHandler->ReadLastError(text));
    delete m_flashCommandHandler;
    m_flashCommandHandler = nullptr;
    m_commandsBlocked = false;
}
