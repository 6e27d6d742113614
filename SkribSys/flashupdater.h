// The firmware updater: rewrites the receiver's boot loader and its two
// firmware copies while it stays connected, on a thread of its own. It runs
// a list of steps (load the boot code, load a copy, restart into a copy,
// ...), and its plan steps choose the next steps from what the receiver
// reports about its running copy and its flash. The receiver runs one copy
// while the updater writes the other, so an update that stops half-way
// leaves a copy the receiver can run; the same update run again completes:
// a restart that comes back in the other copy twice (or in the boot loader)
// says that the copy asked for is broken, and the updater writes it again.
//
// Its caller is CCommandHandler (BeginFlashUpdate ... EndFlashUpdate); all
// its traffic goes through an inner command handler of its own, so that the
// outer handler's lockout does not stop it.
//
// Threads: the update thread runs the steps; the caller's thread adds steps
// before StartUpdate, reads the status at any time and may cancel (the
// update thread looks at the cancel flag between sectors, blocks and steps).
#pragma once

#include "commandhandler.h"
#include "firmwareimage.h"
#include "flashsteps.h"
#include "skribsys_api.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// What an update has done and has still to do, for an estimate of the time
// left from how fast this link has gone so far (FlashUpdateProgress): bytes
// written to flash and restarts waited for, with the time each took. What
// is still to do follows the working list; a plan step not yet taken
// counts as what it most often chooses.
struct FlashUpdateWork {
    double bytesDone = 0;
    double bytesLeft = 0;
    double secondsWriting = 0;     // in the steps that write, so far
    double restartsDone = 0;
    double restartsLeft = 0;         // the one under way too
    double secondsRestarting = 0;    // in the restarts ended so far
    double secondsIntoRestart = 0;   // of the one under way
    double restartFloorSeconds = 0;  // the least a restart takes on this link: its delay and settling
};

class SKRIBSYS_API CFlashUpdater {
public:
    // How often a restart's wait looks at a cancel and moves the progress.
    static constexpr unsigned int kStepMs = 500;
    static constexpr std::size_t kFlashBlock = 64;
    static constexpr unsigned int kMaxBlocksPerWrite = 5;
    static constexpr std::uint16_t kFirstSumSeed = 0xBEAD;
    static constexpr std::uint16_t kSecondSumSeed = 0xCAFE;

    // A classic receiver's update; orlix: the second family's.
    CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image);
    CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image, bool orlix);
    CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image,
                  const skribsys::ReceiverFamily &family);
    virtual ~CFlashUpdater();
    CFlashUpdater(const CFlashUpdater &) = delete;
    CFlashUpdater &operator=(const CFlashUpdater &) = delete;

    void AddStepToUpdateProcess(FLASH_UPGRADE_OPERATIONS step);
    void ClearListOfSteps();
    void StartUpdate();
    // Stops a running update after its current sector, block or step;
    // the update ends with FLASHLOAD_CANCELLED.
    void CancelUpdate();
    // The step under way, its progress (0 to 1), the progress of the whole
    // list (0 to 1) and the error that ended the update (none yet: 0).
    // 0 while it runs or before it starts, 1 once it has ended.
    [[nodiscard]] int CheckUpdateStatus(FLASH_UPGRADE_OPERATIONS *step, double *stepProgress, double *listProgress,
                                        FLASHLOAD_ERROR_CODE *error);
    [[nodiscard]] FLASHLOAD_ERROR_CODE GetErrorCode() const;
    [[nodiscard]] bool IsFinished() const { return m_finished; }
    // Waits for the update thread to end.
    void Wait();
    // Seconds the working list takes at rate bytes a second.
    [[nodiscard]] double CalcTotalTime(unsigned int rate) const;
    [[nodiscard]] FlashUpdateWork GetWork() const;
    // Every step begun so far, in order (plan steps too): what a caller
    // names, though a step may end between two looks at the status.
    [[nodiscard]] std::vector<FLASH_UPGRADE_OPERATIONS> GetStepsBegun() const;
    // The version the receiver reported last.
    [[nodiscard]] CMDHAND_VERSIONstruct GetVersion() const;

    static void AdjustEndian(unsigned char *data, int length, int width);
    // Whether a receiver of that version gives its flash sizes in bytes
    // (and keeps the boot loader's guard sectors and the last 256 bytes).
    [[nodiscard]] static bool flashInfoInBytes(const CMDHAND_VERSIONstruct &version);

    // The steps a plan step chooses, for a receiver in that state (also
    // for tests and tools that show the plan).
    [[nodiscard]] static std::vector<FLASH_UPGRADE_OPERATIONS> fullReload(const skribsys::ReceiverFamily &family);
    [[nodiscard]] static std::vector<FLASH_UPGRADE_OPERATIONS> fullReload(bool orlix);

private:
    void run();
    [[nodiscard]] bool runStep(FLASH_UPGRADE_OPERATIONS step);
    [[nodiscard]] bool plan(FLASH_UPGRADE_OPERATIONS step);
    void replan(std::vector<FLASH_UPGRADE_OPERATIONS> next);
    // A step has ended well: its bytes or its restart, and its time, are
    // counted (m_statusLock held).
    void countDone(FLASH_UPGRADE_OPERATIONS step);
    // Puts steps right after the one under way.
    void insertNext(const std::vector<FLASH_UPGRADE_OPERATIONS> &steps);
    [[nodiscard]] bool LoadBootCode();
    [[nodiscard]] bool WriteLast256Bytes();
    [[nodiscard]] bool LoadCodeCopy(int copy);
    [[nodiscard]] bool RestartWithCopy(int copy);
    [[nodiscard]] bool ResetSerialNumber();
    // Second family: write mode 2, then the bytes at the address.
    [[nodiscard]] bool armedOrlixSector(std::uint32_t address, unsigned char *data, unsigned int size);
    [[nodiscard]] bool readVersion();
    [[nodiscard]] bool readCopy1Info(CMDHAND_FLASH_INFOstruct &info);
    [[nodiscard]] bool infoMatches(const CMDHAND_FLASH_INFOstruct &info) const;
    // Raises the error that ends the update; false, for the step to return.
    bool CodeLoadError(FLASHLOAD_ERROR_CODE code);
    [[nodiscard]] bool cancelled();
    void setProgress(double progress);
    // The bytes a step writes and the restarts it waits for; for a plan
    // step, what it most often chooses.
    struct StepWork {
        double bytes = 0, restarts = 0;
    };
    [[nodiscard]] StepWork workOf(FLASH_UPGRADE_OPERATIONS step) const;
    [[nodiscard]] bool oldBlockAddressing() const;

    CCommandHandler *m_handler;
    const struct_SKRIB_FLASHLOAD_CODE m_image;
    std::thread m_thread;
    std::vector<FLASH_UPGRADE_OPERATIONS> m_requested;
    mutable std::mutex m_statusLock;  // the working list, the step, progress, error and version
    std::vector<FLASH_UPGRADE_OPERATIONS> m_working;
    double m_progress = 0.0;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    const skribsys::ReceiverFamily m_family;  // a copy: the caller's may be a temporary
    // A restart came back in the boot loader and a full reload went on from
    // there: the updater thread's own.
    bool m_reloadingFromBootLoader = false;
    // How often a restart into each copy came back in the other one (once:
    // asked again; twice: the copy is written again): the updater thread's own.
    std::array<unsigned, 2> m_backInTheOtherCopy{};
    CMDHAND_VERSIONstruct m_version{};
    int m_stepNumber = 0;
    FLASHLOAD_ERROR_CODE m_error = FLASHLOAD_NO_ERROR;
    // The work done so far (under m_statusLock): steps ended, and when the
    // step under way began.
    double m_bytesDone = 0, m_secondsWriting = 0, m_restartsDone = 0, m_secondsRestarting = 0;
    std::chrono::steady_clock::time_point m_stepStarted;
    std::vector<FLASH_UPGRADE_OPERATIONS> m_begun;
};
