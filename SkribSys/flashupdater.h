// The firmware updater: rewrites the receiver's boot loader and its two
// firmware copies while it stays connected, on a thread of its own. It runs
// a list of steps (load the boot code, load a copy, restart into a copy,
// ...), and its plan steps choose the next steps from what the receiver
// reports about its running copy and its flash. The receiver runs one copy
// while the updater writes the other, so an update that stops half-way
// leaves a copy the receiver can run; the same update run again completes.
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

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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
    CMDHAND_VERSIONstruct m_version{};
    int m_stepNumber = 0;
    FLASHLOAD_ERROR_CODE m_error = FLASHLOAD_NO_ERROR;
};
