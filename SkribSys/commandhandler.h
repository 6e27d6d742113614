// One command to the receiver as a packet exchange over a port manager: a
// command packet out, data packets out or in, and a final status in,
// matched by type and bounded by the reply time-out. The commands
// themselves (GetVersion, SetPowerDownMode, ...) build on the exchange.
//
// Every failure is an ExchangeError in the result, its text in the last
// error text and on standard output; the request for the reply types is
// always released on the way out, so the next command starts clean, and a
// reply that comes after the time-out is dropped by the port manager.
//
// Threads: ExecuteCommand holds the handler's lock for the whole exchange,
// one command in flight per handler; the reply event is set by the port
// manager's read thread. The second family's exchange is not serialised:
// its callers serialise their own calls.
#pragma once

#include "commandrecords.h"
#include "flashsteps.h"
#include "orlix2_pm.h"
#include "portmanager.h"
#include "receiverfamily.h"
#include "skribsys_api.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

class CFlashUpdater;
struct struct_SKRIB_FLASHLOAD_CODE;
namespace skribsys {
struct CommandRow;
class CommandArguments;
class CommandReply;
} // namespace skribsys

// Set by GetVersion: which Bluetooth module the receiver has.
extern SKRIBSYS_API bool isThisSys5RN41;
extern SKRIBSYS_API bool isThisSys5BG;
// Where the acknowledgement of a restart in position lands.
extern SKRIBSYS_API unsigned char dummy[8];

class SKRIBSYS_API CCommandHandler : public CPortManagerDummyCallbackObject {
public:
    static constexpr unsigned int kDefaultReplyTimeoutMs = 3000;
    static constexpr std::size_t kErrorTextLength = 256;
    // Restart in position: how long a link may take to come back, and the
    // step of the waits.
    static constexpr unsigned int kReconnectLimitMs = 60000;
    static constexpr unsigned int kRestartStepMs = 500;
    // The retry of the commands that answer with a reply status.
    static constexpr unsigned int kRetryPauseMs = 500;

    explicit CCommandHandler(CPortManager &portManager);
    explicit CCommandHandler(COrlix2PortManager &portManager);
    virtual ~CCommandHandler();
    CCommandHandler(const CCommandHandler &) = delete;
    CCommandHandler &operator=(const CCommandHandler &) = delete;

    // ---- the exchange ----
    ExecuteCommandResult ExecuteCommand(unsigned char *command, CMD_DATA_DIR dir, int n, unsigned char *data);
    ExecuteCommandResult ExecuteCommandOrlix(unsigned char *command, CMD_DATA_DIR dir, int n, unsigned char *data);
    ExecuteCommandResult ExecuteCommand_internal(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                 unsigned char *data, bool orlix);
    // The receiver's own error code from the status, after data out.
    ExecuteCommandResult ExecuteCommand_internalBigBuffer(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                          unsigned char *data, bool orlix);

    void SetBlockCommands(bool blocked) { m_commandsBlocked = blocked; }
    void SetReplyTimeout(unsigned int ms) { m_replyTimeoutMs = ms; }
    unsigned int GetReplyTimeout() const { return m_replyTimeoutMs; }
    // The pause before a timed-out reply-status command is tried again.
    void SetRetryPause(unsigned int ms) { m_retryPauseMs = ms; }
    void LogError(const char *text);
    // The result of the last exchange this handler ran.
    ExecuteCommandResult GetLastResult() const;
    char *ReadLastError(char *out);
    unsigned char GetCapabilityLevel() const { return m_capabilityLevel; }
    bool IsOrlix() const { return m_family.orlix; }
    // The family of the receiver behind the port manager it was made with.
    const skribsys::ReceiverFamily &GetFamily() const { return m_family; }
    CPortManager *GetPortManager() const { return m_portManager; }

    ExecuteCommandResult GetLastStat();
    ExecuteCommandResult GetLastStatOrlix();
    bool PostHeartBeat();
    bool PrepareToCloseConnection();

    // ---- restart in position ----
    // Tells the receiver to restart running the firmware copy at position;
    // its acknowledgement closes the link.
    bool RestartWithCodeInPosition(int position);
    bool RestartWithCodeInPositionOrlix(int position);
    // Restarts, waits for the link to come back and checks the copy.
    bool RestartInPosSync(int position);
    void CloseMyHandle(CPortManager *pm);

    // ---- a firmware update ----
    // Starts an update of the receiver behind this handler: this handler's
    // commands are locked out until EndFlashUpdate; the updater has a
    // handler of its own on the same port manager. The image must outlive
    // the update. False when an update is under way already.
    bool BeginFlashUpdate(const struct_SKRIB_FLASHLOAD_CODE &image);
    bool BeginFlashUpdateOrlix(const struct_SKRIB_FLASHLOAD_CODE &image);
    void AddStepToUpdateProcess(FLASH_UPGRADE_OPERATIONS step);
    void StartUpdate();
    void CancelUpdate();
    // 1 when there is no update; otherwise as CFlashUpdater's.
    int CheckUpdateStatus(FLASH_UPGRADE_OPERATIONS *step, double *stepProgress, double *listProgress,
                          FLASHLOAD_ERROR_CODE *error);
    // Ends the update (cancelling it if it runs), keeps its last error text
    // and lets this handler's commands through again.
    void EndFlashUpdate();
    CFlashUpdater *GetFlashUpdater() const { return m_flashUpdater; }

    // ---- the classic commands ----
    bool GetVersion(CMDHAND_VERSIONstruct &version);
    bool GetSerialNumber(CMDHAND_SERNUMstruct &serial);
    bool ReadMemory(unsigned int address, unsigned int count, unsigned int *out);
    bool SetPenDataSend(unsigned int a, CMDHAND_PEN_DATA b, unsigned int c, CMDHAND_PEN_DATA d, unsigned int e);
    bool MeasureNoise(CMDHAND_NOISEstruct &noise, EXECUTION_COPY copy);
    bool GetStat(CMDHAND_STATstruct &stat, int *size);
    bool GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes);
    bool GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes, FLASH_COPY_NUMBER copy);
    bool GetReceiverSpacing(unsigned int *spacing);
    bool SetFlipchartMode(bool on);
    bool SetSerialPassthroughMode(bool on);
    bool WriteToSerial(unsigned char byte);
    bool SetCtrlMode(int mode);
    bool SaveCalibrationSet(unsigned int id, unsigned int count, CMDHAND_CALIBRATION_POINT *points);
    bool EnumCalibTable(unsigned int index, unsigned int *id, unsigned int *count, unsigned int *extra);
    bool SetResolution(unsigned int resolution);
    bool EraseCalibData();
    bool SetGainCtrl(bool on, int first, int second);
    bool GetGainCtrl(bool *on, int *first, int *second);
    bool SetSysParams(unsigned char *params, int length);
    bool SetLEDColorMode(unsigned int mode);
    bool GetUserDataLength(int *length);
    bool GetUserData(unsigned char *out, int length);
    bool SetUserData(unsigned char *data, int length);
    bool RFStopCommand();
    bool RFSendCommand(int code, int first, int second, int third);
    bool SetWriteMode(CMDHAND_WRITE_MODE mode);
    bool SetSerNum(const CMDHAND_SERNUMstruct &serial);
    bool WriteFlashCode(unsigned int address, unsigned int blocks, unsigned char *data);
    bool WriteFlashHeader(unsigned char *header);
    bool WriteFlashSector(unsigned int address, unsigned char *sector);
    void SetCordlessConnType(CMDHAND_CORDLESS_MODE mode);
    bool InvokeMspLoader();
    bool SetMaxDistance(unsigned char first, unsigned char second);
    bool AndOrMemory(unsigned int address, unsigned int andMask, unsigned int orMask);
    bool SetAcqState(CMDHAND_DATAACQstruct *state);
    bool SetAcqState(unsigned char *state);
    bool SetAcqState(unsigned int state);
    bool GetAcqState(CMDHAND_DATAACQstruct *state);
    bool GetAcqState(unsigned char *packet);
    bool GetAcqState(unsigned int &state);
    bool GetHeader2Checksum(CMDHAND_FLASH_INFOstruct &info);
    bool GetCommState(CMDHAND_COMMSTATEstruct &state);
    bool GetIRData(unsigned char (&buffer)[3216], int &count);
    bool GetUSData(unsigned char (&buffer)[3216], int &count, int which);
    bool GetBiDiProfile(CMDHAND_BIDIPROFILEstruct &profile);
    bool GetPenVersion(CMDHAND_PENVERSIONstruct &version);
    bool GetDeviceInfo(CMDHAND_DEVICEINFOstruct *info);
    bool GetPowerDownMode(unsigned int *mode);
    bool SetPowerDownMode(bool on);
    bool SetMCUUpdateMode();

    // ---- the dongle group ----
    bool GetDongleVersion(CMDHAND_DONGLE_VERSIONstruct &version);
    bool SetDongleMACAddress(CMDHAND_DONGLE_SETMACstruct &address);
    bool GetDongleMACAddress(CMDHAND_DONGLE_GETMACstruct &address);

    // ---- the second family ----
    bool GetVersionOrlix(CMDHAND_VERSIONstruct &version);
    bool GetSerialNumberOrlix(CMDHAND_SERNUMstruct &serial);
    bool GetFlashInfoOrlix(CMDHAND_FLASH_INFOstruct &info);
    bool SetErrorLogModeOrlix(bool on);
    bool GetErrorLogStatusOrlix(CMDHAND_ERRLOGSTATstruct &status);
    bool GetErrorLogEntryOrlix(unsigned int index, CMDHAND_ERRLOGENTRYstruct &entry);
    bool GetUserDataLengthOrlix(int *length);
    bool GetUserDataOrlix(unsigned char *out, int length);
    bool SetUserDataOrlix(unsigned char *data, int length);
    bool GetBoardInfoOrlix(CMDHAND_BOARDINFOstruct &info);
    bool SetWriteModeOrlix(CMDHAND_WRITE_MODE mode);
    bool SetSerNumOrlix(const CMDHAND_SERNUMstruct &serial);
    bool WriteFlashSectorOrlix(unsigned int address, unsigned char *data, unsigned int length);

private:
    friend class CFlashUpdater;  // runs its commands in the family of its update

    // The exchange up to the reply's check: the packets that came in reply,
    // their data copied out; the last one is a status of one of the types.
    ExecuteCommandResult exchange(const skribsys::ReceiverFamily &family, unsigned char *command, CMD_DATA_DIR dir,
                                  int n, unsigned char *data, const std::vector<unsigned char> &types,
                                  const char *who, std::vector<unsigned char> &reply);
    // ExecuteCommand_internal and ExecuteCommand_internalBigBuffer in the family's form.
    ExecuteCommandResult exchangeIn(const skribsys::ReceiverFamily &family, unsigned char *command, CMD_DATA_DIR dir,
                                    int n, unsigned char *data);
    ExecuteCommandResult checkedExchangeIn(const skribsys::ReceiverFamily &family, unsigned char *command,
                                           CMD_DATA_DIR dir, int n, unsigned char *data);
    // An exchange as the family's commands run it: the classic's under the
    // command lock and traced. Checked: the status carries the receiver's
    // own error code (the flash writes).
    ExecuteCommandResult execute(const skribsys::ReceiverFamily &family, bool checked, unsigned char *command,
                                 CMD_DATA_DIR dir, int n, unsigned char *data);
    ExecuteCommandResult remember(const ExecuteCommandResult &result);
    bool beginUpdate(const struct_SKRIB_FLASHLOAD_CODE &image, const skribsys::ReceiverFamily &family);
    bool restartInPosition(const skribsys::ReceiverFamily &family, int position);
    // GetVersion or GetVersionOrlix, as the family has it.
    bool readVersion(const skribsys::ReceiverFamily &family, CMDHAND_VERSIONstruct &version);
    bool writePackets(const skribsys::ReceiverFamily &family, unsigned char *data, unsigned int length);

    // ---- the command set as a table (commandtable.h) ----
    // The row's command with its arguments: n data packets out of data, or
    // in (0: the final status) to data.
    ExecuteCommandResult run(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments, int n,
                             unsigned char *data);
    // No data either way: whether it completed.
    bool send(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments);
    // The bytes out as data packets of the row's family.
    bool sendBytes(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments,
                   const unsigned char *bytes, std::size_t length);
    // The reply: the row's data packets (or that many, where the count
    // varies), or the final status where none come; nothing when the
    // exchange failed or the status is not the reply the row expects.
    std::optional<skribsys::CommandReply> ask(const skribsys::CommandRow &row,
                                              const skribsys::CommandArguments &arguments);
    std::optional<skribsys::CommandReply> ask(const skribsys::CommandRow &row,
                                              const skribsys::CommandArguments &arguments, unsigned int packets);
    // The commands both families have in one form.
    ExecuteCommandResult lastStat(const skribsys::ReceiverFamily &family);
    bool setWriteMode(const skribsys::ReceiverFamily &family, CMDHAND_WRITE_MODE mode);
    bool setSerNum(const skribsys::ReceiverFamily &family, const CMDHAND_SERNUMstruct &serial);

    unsigned int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
    unsigned int m_retryPauseMs = kRetryPauseMs;
    CPortManager *m_portManager;
    COrlix2PortManager *m_orlixPortManager = nullptr;
    const skribsys::ReceiverFamily &m_family;
    myEvent *m_replyEvent;
    CFlashUpdater *m_flashUpdater = nullptr;
    CCommandHandler *m_flashCommandHandler = nullptr;
    std::atomic<bool> m_commandsBlocked{false};
    pthread_mutex_t m_commandLock;
    char m_lastError[kErrorTextLength];
    mutable std::mutex m_lastErrorLock;  // the error text and result are read from any thread
    unsigned char m_capabilityLevel = 0;
    ExecuteCommandResult m_lastResult;  // under m_lastErrorLock
};
