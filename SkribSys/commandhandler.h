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
    // The retry of the commands that answer with a reply status.
    static constexpr unsigned int kRetryPauseMs = 500;

    explicit CCommandHandler(CPortManager &portManager);
    explicit CCommandHandler(COrlix2PortManager &portManager);
    virtual ~CCommandHandler();
    CCommandHandler(const CCommandHandler &) = delete;
    CCommandHandler &operator=(const CCommandHandler &) = delete;

    // ---- the exchange ----
    [[nodiscard]] ExecuteCommandResult ExecuteCommand(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                      unsigned char *data);
    [[nodiscard]] ExecuteCommandResult ExecuteCommandOrlix(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                           unsigned char *data);
    [[nodiscard]] ExecuteCommandResult ExecuteCommand_internal(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                               unsigned char *data, bool orlix);
    // The receiver's own error code from the status, after data out.
    [[nodiscard]] ExecuteCommandResult ExecuteCommand_internalBigBuffer(unsigned char *command, CMD_DATA_DIR dir, int n,
                                                                        unsigned char *data, bool orlix);

    void SetBlockCommands(bool blocked) { m_commandsBlocked = blocked; }
    void SetReplyTimeout(unsigned int ms) { m_replyTimeoutMs = ms; }
    [[nodiscard]] unsigned int GetReplyTimeout() const { return m_replyTimeoutMs; }
    // The pause before a timed-out reply-status command is tried again.
    void SetRetryPause(unsigned int ms) { m_retryPauseMs = ms; }
    void LogError(const char *text);
    // The result of the last exchange this handler ran.
    [[nodiscard]] ExecuteCommandResult GetLastResult() const;
    char *ReadLastError(char *out);
    [[nodiscard]] unsigned char GetCapabilityLevel() const { return m_capabilityLevel; }
    [[nodiscard]] bool IsOrlix() const { return m_family.orlix; }
    // The family of the receiver behind the port manager it was made with.
    [[nodiscard]] CPortManager *GetPortManager() const { return m_portManager; }

    [[nodiscard]] ExecuteCommandResult GetLastStat();
    [[nodiscard]] ExecuteCommandResult GetLastStatOrlix();
    [[nodiscard]] bool PostHeartBeat();
    [[nodiscard]] bool PrepareToCloseConnection();

    // ---- restart in position ----
    // Tells the receiver to restart running the firmware copy at position;
    // its acknowledgement closes the link.
    [[nodiscard]] bool RestartWithCodeInPosition(int position);
    [[nodiscard]] bool RestartWithCodeInPositionOrlix(int position);
    // Restarts, waits for the link to come back and checks the copy.
    [[nodiscard]] bool RestartInPosSync(int position);
    void CloseMyHandle(CPortManager *pm);

    // ---- a firmware update ----
    // Starts an update of the receiver behind this handler: this handler's
    // commands are locked out until EndFlashUpdate; the updater has a
    // handler of its own on the same port manager. The image must outlive
    // the update. False when an update is under way already.
    [[nodiscard]] bool BeginFlashUpdate(const struct_SKRIB_FLASHLOAD_CODE &image);
    [[nodiscard]] bool BeginFlashUpdateOrlix(const struct_SKRIB_FLASHLOAD_CODE &image);
    void AddStepToUpdateProcess(FLASH_UPGRADE_OPERATIONS step);
    void StartUpdate();
    void CancelUpdate();
    // 1 when there is no update; otherwise as CFlashUpdater's.
    [[nodiscard]] int CheckUpdateStatus(FLASH_UPGRADE_OPERATIONS *step, double *stepProgress, double *listProgress,
                                        FLASHLOAD_ERROR_CODE *error);
    // Ends the update (cancelling it if it runs), keeps its last error text
    // and lets this handler's commands through again.
    void EndFlashUpdate();
    [[nodiscard]] CFlashUpdater *GetFlashUpdater() const { return m_flashUpdater; }

    // ---- the classic commands ----
    [[nodiscard]] bool GetVersion(CMDHAND_VERSIONstruct &version);
    [[nodiscard]] bool GetSerialNumber(CMDHAND_SERNUMstruct &serial);
    [[nodiscard]] bool ReadMemory(unsigned int address, unsigned int count, unsigned int *out);
    [[nodiscard]] bool SetPenDataSend(unsigned int a, CMDHAND_PEN_DATA b, unsigned int c, CMDHAND_PEN_DATA d,
                                      unsigned int e);
    [[nodiscard]] bool MeasureNoise(CMDHAND_NOISEstruct &noise, EXECUTION_COPY copy);
    [[nodiscard]] bool GetStat(CMDHAND_STATstruct &stat, int *size);
    [[nodiscard]] bool GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes);
    [[nodiscard]] bool GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes, FLASH_COPY_NUMBER copy);
    [[nodiscard]] bool GetReceiverSpacing(unsigned int *spacing);
    [[nodiscard]] bool SetFlipchartMode(bool on);
    [[nodiscard]] bool SetSerialPassthroughMode(bool on);
    [[nodiscard]] bool WriteToSerial(unsigned char byte);
    [[nodiscard]] bool SetCtrlMode(int mode);
    [[nodiscard]] bool SaveCalibrationSet(unsigned int id, unsigned int count, CMDHAND_CALIBRATION_POINT *points);
    [[nodiscard]] bool EnumCalibTable(unsigned int index, unsigned int *id, unsigned int *count, unsigned int *extra);
    [[nodiscard]] bool SetResolution(unsigned int resolution);
    [[nodiscard]] bool EraseCalibData();
    [[nodiscard]] bool SetGainCtrl(bool on, int first, int second);
    [[nodiscard]] bool GetGainCtrl(bool *on, int *first, int *second);
    [[nodiscard]] bool SetSysParams(unsigned char *params, int length);
    [[nodiscard]] bool SetLEDColorMode(unsigned int mode);
    [[nodiscard]] bool GetUserDataLength(int *length);
    [[nodiscard]] bool GetUserData(unsigned char *out, int length);
    [[nodiscard]] bool SetUserData(unsigned char *data, int length);
    [[nodiscard]] bool RFStopCommand();
    [[nodiscard]] bool RFSendCommand(int code, int first, int second, int third);
    [[nodiscard]] bool SetWriteMode(CMDHAND_WRITE_MODE mode);
    [[nodiscard]] bool SetSerNum(const CMDHAND_SERNUMstruct &serial);
    [[nodiscard]] bool WriteFlashCode(unsigned int address, unsigned int blocks, unsigned char *data);
    [[nodiscard]] bool WriteFlashHeader(unsigned char *header);
    [[nodiscard]] bool WriteFlashSector(unsigned int address, unsigned char *sector);
    void SetCordlessConnType(CMDHAND_CORDLESS_MODE mode);
    [[nodiscard]] bool InvokeMspLoader();
    [[nodiscard]] bool SetMaxDistance(unsigned char first, unsigned char second);
    [[nodiscard]] bool AndOrMemory(unsigned int address, unsigned int andMask, unsigned int orMask);
    [[nodiscard]] bool SetAcqState(CMDHAND_DATAACQstruct *state);
    [[nodiscard]] bool SetAcqState(unsigned char *state);
    [[nodiscard]] bool SetAcqState(unsigned int state);
    [[nodiscard]] bool GetAcqState(CMDHAND_DATAACQstruct *state);
    [[nodiscard]] bool GetAcqState(unsigned char *packet);
    [[nodiscard]] bool GetAcqState(unsigned int &state);
    [[nodiscard]] bool GetHeader2Checksum(CMDHAND_FLASH_INFOstruct &info);
    [[nodiscard]] bool GetCommState(CMDHAND_COMMSTATEstruct &state);
    [[nodiscard]] bool GetIRData(unsigned char (&buffer)[3216], int &count);
    [[nodiscard]] bool GetUSData(unsigned char (&buffer)[3216], int &count, int which);
    [[nodiscard]] bool GetBiDiProfile(CMDHAND_BIDIPROFILEstruct &profile);
    [[nodiscard]] bool GetPenVersion(CMDHAND_PENVERSIONstruct &version);
    [[nodiscard]] bool GetDeviceInfo(CMDHAND_DEVICEINFOstruct *info);
    [[nodiscard]] bool GetPowerDownMode(unsigned int *mode);
    [[nodiscard]] bool SetPowerDownMode(bool on);
    [[nodiscard]] bool SetMCUUpdateMode();

    // ---- the dongle group ----
    [[nodiscard]] bool GetDongleVersion(CMDHAND_DONGLE_VERSIONstruct &version);
    [[nodiscard]] bool SetDongleMACAddress(CMDHAND_DONGLE_SETMACstruct &address);
    [[nodiscard]] bool GetDongleMACAddress(CMDHAND_DONGLE_GETMACstruct &address);

    // ---- the second family ----
    [[nodiscard]] bool GetVersionOrlix(CMDHAND_VERSIONstruct &version);
    [[nodiscard]] bool GetSerialNumberOrlix(CMDHAND_SERNUMstruct &serial);
    [[nodiscard]] bool GetFlashInfoOrlix(CMDHAND_FLASH_INFOstruct &info);
    [[nodiscard]] bool SetErrorLogModeOrlix(bool on);
    [[nodiscard]] bool GetErrorLogStatusOrlix(CMDHAND_ERRLOGSTATstruct &status);
    [[nodiscard]] bool GetErrorLogEntryOrlix(unsigned int index, CMDHAND_ERRLOGENTRYstruct &entry);
    [[nodiscard]] bool GetUserDataLengthOrlix(int *length);
    [[nodiscard]] bool GetUserDataOrlix(unsigned char *out, int length);
    [[nodiscard]] bool SetUserDataOrlix(unsigned char *data, int length);
    [[nodiscard]] bool GetBoardInfoOrlix(CMDHAND_BOARDINFOstruct &info);
    [[nodiscard]] bool SetWriteModeOrlix(CMDHAND_WRITE_MODE mode);
    [[nodiscard]] bool SetSerNumOrlix(const CMDHAND_SERNUMstruct &serial);
    [[nodiscard]] bool WriteFlashSectorOrlix(unsigned int address, unsigned char *data, unsigned int length);

private:
    friend class CFlashUpdater;  // runs its commands in the family of its update

    // The exchange up to the reply's check: the packets that came in reply,
    // their data copied out; the last one is a status of one of the types.
    [[nodiscard]] ExecuteCommandResult exchange(const skribsys::ReceiverFamily &family, unsigned char *command,
                                                CMD_DATA_DIR dir, int n, unsigned char *data,
                                                const std::vector<unsigned char> &types, const char *who,
                                                std::vector<unsigned char> &reply);
    // ExecuteCommand_internal and ExecuteCommand_internalBigBuffer in the family's form.
    [[nodiscard]] ExecuteCommandResult exchangeIn(const skribsys::ReceiverFamily &family, unsigned char *command,
                                                  CMD_DATA_DIR dir, int n, unsigned char *data);
    [[nodiscard]] ExecuteCommandResult checkedExchangeIn(const skribsys::ReceiverFamily &family, unsigned char *command,
                                                         CMD_DATA_DIR dir, int n, unsigned char *data);
    // An exchange as the family's commands run it: the classic's under the
    // command lock and traced. Checked: the status carries the receiver's
    // own error code (the flash writes).
    [[nodiscard]] ExecuteCommandResult execute(const skribsys::ReceiverFamily &family, bool checked,
                                               unsigned char *command, CMD_DATA_DIR dir, int n, unsigned char *data);
    ExecuteCommandResult remember(const ExecuteCommandResult &result);
    [[nodiscard]] bool beginUpdate(const struct_SKRIB_FLASHLOAD_CODE &image, const skribsys::ReceiverFamily &family);
    [[nodiscard]] bool restartInPosition(const skribsys::ReceiverFamily &family, int position);
    // GetVersion or GetVersionOrlix, as the family has it.
    [[nodiscard]] bool readVersion(const skribsys::ReceiverFamily &family, CMDHAND_VERSIONstruct &version);
    [[nodiscard]] bool writePackets(const skribsys::ReceiverFamily &family, unsigned char *data, unsigned int length);

    // ---- the command set as a table (commandtable.h) ----
    // The row's command with its arguments: n data packets out of data, or
    // in (0: the final status) to data.
    [[nodiscard]] ExecuteCommandResult run(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments,
                                           int n, unsigned char *data);
    // No data either way: whether it completed.
    [[nodiscard]] bool send(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments);
    // The bytes out as data packets of the row's family.
    [[nodiscard]] bool sendBytes(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments,
                                 const unsigned char *bytes, std::size_t length);
    // The reply: the row's data packets (or that many, where the count
    // varies), or the final status where none come; nothing when the
    // exchange failed or the status is not the reply the row expects.
    [[nodiscard]] std::optional<skribsys::CommandReply> ask(const skribsys::CommandRow &row,
                                                            const skribsys::CommandArguments &arguments);
    [[nodiscard]] std::optional<skribsys::CommandReply>
    ask(const skribsys::CommandRow &row, const skribsys::CommandArguments &arguments, unsigned int packets);
    // The commands both families have in one form.
    [[nodiscard]] ExecuteCommandResult lastStat(const skribsys::ReceiverFamily &family);
    [[nodiscard]] bool setWriteMode(const skribsys::ReceiverFamily &family, CMDHAND_WRITE_MODE mode);
    [[nodiscard]] bool setSerNum(const skribsys::ReceiverFamily &family, const CMDHAND_SERNUMstruct &serial);

    unsigned int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
    unsigned int m_retryPauseMs = kRetryPauseMs;
    CPortManager *m_portManager;
    COrlix2PortManager *m_orlixPortManager = nullptr;
    const skribsys::ReceiverFamily m_family;  // a copy: the caller's may be a temporary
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
