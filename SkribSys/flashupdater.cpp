/*
 * Drives a firmware update on a worker thread: StartUpdate starts run, which reads the receiver's
 * version, copies the requested steps into a working list and runs them one by one through
 * runStep. Plan steps and restarts rewrite that list as the receiver's state is learnt: replan
 * starts it over from its first step, and insertNext places steps right after the current one.
 * Step number, progress, error, version, begun steps and measured rates sit under m_statusLock, so
 * CheckUpdateStatus, GetWork and CalcTotalTime can read them from another thread. Every failure
 * goes through CodeLoadError, which keeps the first error and marks the update finished.
 */
#include "flashupdater.h"

#include "byteorder.h"
#include "packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Steps = std::vector<FLASH_UPGRADE_OPERATIONS>;

// Write modes: 1 opens the flash for writing, 2 arms one sector write.
constexpr CMDHAND_WRITE_MODE kOpenFlash = 1;
// Classic WriteFlashSector calls and every second-family write come after their own kArmSector
// call; kOpenFlash is sent once at the start of each step that writes flash.
constexpr CMDHAND_WRITE_MODE kArmSector = 2;
// From firmware 4.5 on, the boot loader's two guard sectors are written
// first, and the last 256 bytes of flash are the receiver's own.
constexpr double kGuardSectorsFrom = 4.5;
// Each guard sector gets one kFlashBlock of zeros starting with kGuardBlockStart, before any boot
// code.
constexpr unsigned int kGuardSectors[] = {0xF0000, 0xFFF00};
constexpr unsigned char kGuardBlockStart[] = {0x6A, 0xC0, 0x00, 0x00};
// Sector i takes the 256-byte block's bytes from offset i * kFlashBlock on.
constexpr unsigned int kLast256Sectors[] = {0x7F00, 0x7F40, 0x7F80, 0x7FC0};
constexpr std::size_t kLastBlockBytes = 256;
// After a version read, a lowCopy of 0 makes plan choose a full reload, and makes RestartWithCopy
// start at most one reload per run.
constexpr unsigned int kBootLoaderCopy = 0;  // the copy nibble while the boot loader runs
// The second family's boot loader lives here in its flash.
constexpr unsigned int kOrlixBootAddress = 0x90000000u;
// Second-family copy data goes in pieces of at most this many bytes, placed after the 64-byte
// header.
constexpr unsigned int kOrlixChunk = 1024;
// Firmware 3.0 before hardware revision 28 numbers code blocks, and its
// flash information cannot be read: these are its values.
constexpr double kBlockNumberFirmware = 3.0;
constexpr unsigned int kBlockNumberBeforeRevision = 28;
// plan copies these into the flash info instead of reading it, then compares values[1] with
// copy2LayoutWord.
constexpr unsigned int kOldFlashInfo[3] = {33792, 34048, 32767};
// The header: 56 image bytes, the copy's place, two sums.
constexpr std::size_t kHeaderSize = 64, kHeaderPlaceAt = 56, kHeaderSumsAt = 60;

// CalcTotalTime's weights of the steps that do not depend on sizes.
constexpr double kLast256Seconds = 1, kRestartSeconds = 30, kPlanSeconds = 1000;

} // namespace


CFlashUpdater::CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image)
    : CFlashUpdater(handler, image, skribsys::kClassicFamily)
{
}

CFlashUpdater::CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image, bool orlix)
    : CFlashUpdater(handler, image, skribsys::familyOf(orlix))
{
}

// The worker thread reads the bytes the descriptor points at until it ends, so they must outlive
// the update.
CFlashUpdater::CFlashUpdater(CCommandHandler *handler, const struct_SKRIB_FLASHLOAD_CODE &image,
                             const skribsys::ReceiverFamily &family)
    : m_handler(handler), m_image(image), m_family(family)
{
}

// Cancels and joins first, so the worker never runs on a destroyed object.
CFlashUpdater::~CFlashUpdater()
{
    if (m_running)
        CancelUpdate();
    Wait();
}

// Steps added here take effect at the next run: run copies m_requested into m_working only after
// its first version read.
void CFlashUpdater::AddStepToUpdateProcess(FLASH_UPGRADE_OPERATIONS step) { m_requested.push_back(step); }
void CFlashUpdater::ClearListOfSteps() { m_requested.clear(); }

// A thread that has ended but has not been joined also blocks a start, so Wait must be called
// between updates.
void CFlashUpdater::StartUpdate()
{
    if (m_running || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread(&CFlashUpdater::run, this);
}

void CFlashUpdater::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

// The worker sees m_cancel at its next cancelled() check, between steps, sectors, blocks or slices
// of a restart delay. FLASHLOAD_CANCELLED is recorded even when no update ran, unless an earlier
// error was recorded.
void CFlashUpdater::CancelUpdate()
{
    if (m_running) {
        m_cancel = true;
        Wait();
    }
    m_running = false;
    CodeLoadError(FLASHLOAD_CANCELLED);
}

// m_stepNumber counts from 1; a 0, before a run or just after replan, reads as the first step.
// List progress is (index + step progress) / steps: step 3 of 8 half done gives 2.5 / 8 = 0.3125.
// It drops back whenever a plan replaces the list. Returns 1 once finished, whether by
// FLASH_FINISH or by an error.
int CFlashUpdater::CheckUpdateStatus(FLASH_UPGRADE_OPERATIONS *step, double *stepProgress, double *listProgress,
                                     FLASHLOAD_ERROR_CODE *error)
{
    const std::lock_guard lock(m_statusLock);
    const std::size_t steps = m_working.size();
    const std::size_t index = m_stepNumber > 0 ? std::size_t(m_stepNumber - 1) : 0;
    if (step)
        *step = index < steps ? m_working[index] : FLASH_FINISH;
    if (stepProgress)
        *stepProgress = m_progress;
    if (listProgress)
        *listProgress = steps == 0 ? (m_finished ? 1.0 : 0.0)
                                   : std::min(1.0, (double(index) + m_progress) / double(steps));
    if (error)
        *error = m_error;
    return m_finished ? 1 : 0;
}

FLASHLOAD_ERROR_CODE CFlashUpdater::GetErrorCode() const
{
    const std::lock_guard lock(m_statusLock);
    return m_error;
}

CMDHAND_VERSIONstruct CFlashUpdater::GetVersion() const
{
    const std::lock_guard lock(m_statusLock);
    return m_version;
}

// Always returns false, so steps can return its result directly; setting m_finished makes run stop
// after the current step.
bool CFlashUpdater::CodeLoadError(FLASHLOAD_ERROR_CODE code)
{
    {
        const std::lock_guard lock(m_statusLock);
        if (m_error == FLASHLOAD_NO_ERROR)  // the first error is the one that ended the update
            m_error = code;
    }
    m_finished = true;
    return false;
}

// True once a cancel has been asked, with FLASHLOAD_CANCELLED recorded (CodeLoadError's false,
// negated).
bool CFlashUpdater::cancelled()
{
    if (!m_cancel)
        return false;
    return !CodeLoadError(FLASHLOAD_CANCELLED);
}

void CFlashUpdater::setProgress(double progress)
{
    const std::lock_guard lock(m_statusLock);
    m_progress = progress;
}

// True from 4.5 on, where flash info is read in bytes, guard sectors are written and the last 256
// bytes are left alone. A stored 4.4999 rounds to 450 and counts as 4.5.
bool CFlashUpdater::flashInfoInBytes(const CMDHAND_VERSIONstruct &version)
{
    // Versions are tenths and hundredths: compare in hundredths.
    return std::lround(version.firmwareVersion * 100) >= std::lround(kGuardSectorsFrom * 100);
}

// Only firmware 3.00 exactly, on hardware revisions below 28.
bool CFlashUpdater::oldBlockAddressing() const
{
    return std::lround(m_version.firmwareVersion * 100) == std::lround(kBlockNumberFirmware * 100)
        && m_version.hardwareRevision < kBlockNumberBeforeRevision;
}

// rate is in bytes a second, and a rate of 0 makes sized steps count nothing. For example, a
// 100000-byte copy at 3000 takes ceil(33.3) = 34 s. Uses the working list once a run has taken it,
// else the list asked for.
double CFlashUpdater::CalcTotalTime(unsigned int rate) const
{
    const std::lock_guard lock(m_statusLock);
    const Steps &steps = m_working.empty() ? m_requested : m_working;
    const auto seconds = [rate](std::uint32_t bytes) { return rate ? std::ceil(double(bytes) / rate) : 0.0; };
    double total = 0;
    for (FLASH_UPGRADE_OPERATIONS step : steps) {
        switch (step) {
        case FLASH_LOAD_BOOT_CODE: total += seconds(m_image.bootCodeSize); break;
        case FLASH_LOAD_COPY_1: total += seconds(m_image.copy1Size); break;
        case FLASH_LOAD_COPY_2: total += seconds(m_image.copy2Size); break;
        case FLASH_WRITE_LAST_256_BYTES: total += kLast256Seconds; break;
        case FLASH_RESTART_WITH_COPY_1:
        case FLASH_RESTART_WITH_COPY_2: total += kRestartSeconds; break;
        case FLASH_PLAN_UPDATE_COPY_1:
        case FLASH_PLAN_UPDATE_BOTH_COPIES: total += kPlanSeconds; break;
        default: break;
        }
    }
    return total;
}

namespace {
// These steps' bytes and time make up the writing rate; the restart steps below make up the
// restart rate.
bool writes(FLASH_UPGRADE_OPERATIONS step)
{
    return step == FLASH_LOAD_BOOT_CODE || step == FLASH_WRITE_LAST_256_BYTES || step == FLASH_LOAD_COPY_1
        || step == FLASH_LOAD_COPY_2;
}
bool restarts(FLASH_UPGRADE_OPERATIONS step)
{
    return step == FLASH_RESTART_WITH_COPY_1 || step == FLASH_RESTART_WITH_COPY_2;
}
} // namespace

// Gives the expected cost of a step for GetWork. Plan steps count the list they are expected to
// make; the full reload sums its own list, and finish, serial reset and unknown steps cost
// nothing.
CFlashUpdater::StepWork CFlashUpdater::workOf(FLASH_UPGRADE_OPERATIONS step) const
{
    switch (step) {
    case FLASH_LOAD_BOOT_CODE: return {double(m_image.bootCodeSize), 0};
    // Zero on the second family, where WriteLast256Bytes writes nothing.
    case FLASH_WRITE_LAST_256_BYTES: return {m_family.orlix ? 0 : double(kLastBlockBytes), 0};
    case FLASH_LOAD_COPY_1: return {double(m_image.copy1Size), 0};
    case FLASH_LOAD_COPY_2: return {double(m_image.copy2Size), 0};
    case FLASH_RESTART_WITH_COPY_1:
    case FLASH_RESTART_WITH_COPY_2: return {0, 1};
    // Both copies: the classic writes copy 2 twice on its way from copy 2.
    case FLASH_PLAN_UPDATE_BOTH_COPIES:
        return m_family.orlix ? StepWork{double(m_image.copy1Size) + double(m_image.copy2Size), 2}
                              : StepWork{double(m_image.copy1Size) + 2.0 * double(m_image.copy2Size), 3};
    case FLASH_PLAN_UPDATE_COPY_1: return {double(m_image.copy1Size), 1};
    case FLASH_PLAN_FULL_RELOAD: {
        StepWork work;
        for (FLASH_UPGRADE_OPERATIONS reload : fullReload(m_family)) {
            const StepWork part = workOf(reload);
            work.bytes += part.bytes;
            work.restarts += part.restarts;
        }
        return work;
    }
    default: return {};
    }
}

// Returns a copy of every step started in this run, in order, repeats and plan steps included.
std::vector<FLASH_UPGRADE_OPERATIONS> CFlashUpdater::GetStepsBegun() const
{
    const std::lock_guard lock(m_statusLock);
    return m_begun;
}

FlashUpdateWork CFlashUpdater::GetWork() const
{
    FlashUpdateWork work;
    if (CPortManager *pm = m_handler ? m_handler->GetPortManager() : nullptr) {
        const RestartTiming timing = pm->GetRestartTiming();
        // For example, 2000 + 500 ms gives a floor of 2.5 s. With no handler or port manager, the
        // floor keeps FlashUpdateWork's default. This is read before the lock is taken.
        work.restartFloorSeconds = (timing.delayMs + timing.settleMs) / 1000.0;
    }
    const std::lock_guard lock(m_statusLock);
    work.bytesDone = m_bytesDone;
    work.secondsWriting = m_secondsWriting;
    work.restartsDone = m_restartsDone;
    work.secondsRestarting = m_secondsRestarting;
    // Before the thread has taken the list, the list asked for.
    const Steps &steps = m_working.empty() ? m_requested : m_working;
    // A step number of 0 reads as the first step; through the m_stepNumber > 0 tests below, that
    // step counts whole as work left.
    const std::size_t current = m_stepNumber > 0 ? std::size_t(m_stepNumber - 1) : 0;
    if (m_finished || current >= steps.size())
        return work;
    const FLASH_UPGRADE_OPERATIONS step = steps[current];
    const double under = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStarted).count();
    // The step under way: its part done counts as done.
    const StepWork whole = workOf(step);
    if (writes(step) && m_stepNumber > 0) {
        // For example, a 40000-byte copy at progress 0.25 counts 10000 bytes done and 30000 left,
        // and its time so far joins the writing time.
        work.bytesDone += whole.bytes * m_progress;
        work.bytesLeft += whole.bytes * (1 - m_progress);
        work.secondsWriting += under;
    } else if (restarts(step) && m_stepNumber > 0) {
        // Its progress follows its delay, not its reconnection and settling:
        // the time spent in it says more.
        work.restartsLeft += 1;
        work.secondsIntoRestart = under;
    } else {
        work.bytesLeft += whole.bytes;
        work.restartsLeft += whole.restarts;
    }
    // Steps after the current one count their whole expected work.
    for (std::size_t next = current + 1; next < steps.size(); ++next) {
        const StepWork later = workOf(steps[next]);
        work.bytesLeft += later.bytes;
        work.restartsLeft += later.restarts;
    }
    return work;
}

// Reverses each width-byte group in place: with width 4, 01 02 03 04 becomes 04 03 02 01. Nothing
// changes when width is under 2 or length is not a multiple of it.
void CFlashUpdater::AdjustEndian(unsigned char *data, int length, int width)
{
    if (width < 2 || length % width != 0)
        return;
    for (int at = 0; at + width <= length; at += width)
        std::reverse(data + at, data + at + width);
}

std::vector<FLASH_UPGRADE_OPERATIONS> CFlashUpdater::fullReload(bool orlix)
{
    return fullReload(skribsys::familyOf(orlix));
}

// The classic writes copy 2 and runs it before writing copy 1; the second family writes both
// copies and then restarts into copy 1. Both lists end with FLASH_FINISH.
std::vector<FLASH_UPGRADE_OPERATIONS> CFlashUpdater::fullReload(const skribsys::ReceiverFamily &family)
{
    return family.orlix ? Steps{FLASH_LOAD_BOOT_CODE, FLASH_LOAD_COPY_1, FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_1,
                         FLASH_FINISH}
                 : Steps{FLASH_LOAD_BOOT_CODE,      FLASH_WRITE_LAST_256_BYTES, FLASH_LOAD_COPY_2,
                         FLASH_RESTART_WITH_COPY_2, FLASH_LOAD_COPY_1,          FLASH_RESTART_WITH_COPY_1,
                         FLASH_FINISH};
}

// On a failed read, m_version keeps its previous value.
bool CFlashUpdater::readVersion()
{
    CMDHAND_VERSIONstruct version{};
    if (!m_handler->readVersion(m_family, version))
        return false;
    if (version.highCopy == 0)  // the boot loader runs: its copy byte says which copy it left
        version.highCopy = version.lowCopy;
    const std::lock_guard lock(m_statusLock);
    m_version = version;
    return true;
}

// Per-run counters and m_begun are reset under the lock. A failed first version read ends the run
// with FLASHLOAD_INITIAL_VERSION before any step.
void CFlashUpdater::run()
{
    {
        const std::lock_guard lock(m_statusLock);
        m_stepNumber = 0;
        m_progress = 0;
        m_bytesDone = m_secondsWriting = m_restartsDone = m_secondsRestarting = 0;
        m_begun.clear();
    }
    // RestartWithCopy uses these guards: at most one boot-loader reload, and a bounded number of
    // retries per copy, in each run.
    m_reloadingFromBootLoader = false;
    m_backInTheOtherCopy = {};
    if (!readVersion()) {
        CodeLoadError(FLASHLOAD_INITIAL_VERSION);
        m_running = false;
        return;
    }
    {
        const std::lock_guard lock(m_statusLock);
        m_working = m_requested;
        m_stepNumber = 1;
    }
    for (;;) {
        FLASH_UPGRADE_OPERATIONS step;
        {
            const std::lock_guard lock(m_statusLock);
            // The loop ends past the list's last step, on a failed step, or once the update is
            // finished. After a replan, the 0 plus the increment below lands on the new list's
            // first step.
            if (m_stepNumber > int(m_working.size()))
                break;
            step = m_working[std::size_t(m_stepNumber - 1)];
            m_progress = 0;
            m_stepStarted = std::chrono::steady_clock::now();
            m_begun.push_back(step);
        }
        SkribTrace("CFlashUpdater: step %d, %s\n", int(step), flashStepName(step));
        // Cancellation is checked before each step; a cancelled or failed step is not counted in
        // the rates.
        const bool ran = !cancelled() && runStep(step);
        const std::lock_guard lock(m_statusLock);
        // countDone takes no lock of its own; it runs under this one.
        if (ran)
            countDone(step);
        if (!ran || m_finished)
            break;
        ++m_stepNumber;
    }
    m_running = false;
}

bool CFlashUpdater::runStep(FLASH_UPGRADE_OPERATIONS step)
{
    switch (step) {
    case FLASH_FINISH:
        setProgress(1.0);
        m_finished = true;
        return true;
    case FLASH_LOAD_BOOT_CODE: return LoadBootCode();
    case FLASH_WRITE_LAST_256_BYTES: return WriteLast256Bytes();
    case FLASH_LOAD_COPY_1: return LoadCodeCopy(1);
    case FLASH_LOAD_COPY_2: return LoadCodeCopy(2);
    case FLASH_RESTART_WITH_COPY_1: return RestartWithCopy(1);
    case FLASH_RESTART_WITH_COPY_2: return RestartWithCopy(2);
    case FLASH_RESET_SERIAL_NUMBER: return ResetSerialNumber();
    case FLASH_PLAN_UPDATE_COPY_1:
    case FLASH_PLAN_UPDATE_BOTH_COPIES:
    case FLASH_PLAN_FULL_RELOAD: return plan(step);
    }
    return true;  // not a step: passed over
}

// The classic asks for copy 1's info in bytes only from 4.5 on.
bool CFlashUpdater::readCopy1Info(CMDHAND_FLASH_INFOstruct &info)
{
    info = CMDHAND_FLASH_INFOstruct{};
    if (m_family.orlix)
        return m_handler->GetFlashInfoOrlix(info);
    return m_handler->GetFlashInfo(info, flashInfoInBytes(GetVersion()), FLASH_COPY_1);
}

// Copy 1 can be written as it stands when values[1] is the image's layout word and values[2] is
// not below copy 1's size.
bool CFlashUpdater::infoMatches(const CMDHAND_FLASH_INFOstruct &info) const
{
    return info.values[1] == m_image.layoutWord && info.values[2] >= m_image.copy1Size;
}

// Works from the version last read, which each restart renews, so a list ending in a plan step
// plans again from the new copy. The chosen list replaces the working list, and run goes on with
// its first step.
bool CFlashUpdater::plan(FLASH_UPGRADE_OPERATIONS step)
{
    const CMDHAND_VERSIONstruct version = GetVersion();
    const unsigned int high = version.highCopy, low = version.lowCopy;
    Steps next;
    CMDHAND_FLASH_INFOstruct info{};
    switch (step) {
    case FLASH_PLAN_UPDATE_COPY_1:
        // The second family too restarts into copy 2 before copy 1 is
        // written: a write cut short must never leave the copy that runs
        // half written.
        if (m_family.orlix ? low == 1 : high == 1) {
            next = {FLASH_RESTART_WITH_COPY_2, FLASH_PLAN_UPDATE_COPY_1};
        } else if (m_family.orlix || low == 2) {
            if (!readCopy1Info(info))
                return CodeLoadError(FLASHLOAD_PLAN_FLASH_INFO);
            next = infoMatches(info) ? Steps{FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1, FLASH_FINISH}
                                     : Steps{FLASH_PLAN_UPDATE_BOTH_COPIES};
        } else {
            // Any other classic copy goes to the both-copies plan, which turns the boot loader's 0
            // into a full reload.
            next = {FLASH_PLAN_UPDATE_BOTH_COPIES};
        }
        break;
    case FLASH_PLAN_UPDATE_BOTH_COPIES:
        if (m_family.orlix) {
            // The boot loader is running, so a full reload is planned.
            if (low == kBootLoaderCopy)
                next = {FLASH_PLAN_FULL_RELOAD};
            // Each copy written while the other runs, as on the classic.
            else if (low == 1)
                next = {FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_2, FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1,
                        FLASH_FINISH};
            else if (low == 2)
                next = {FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1, FLASH_LOAD_COPY_2, FLASH_FINISH};
            break;  // any other copy: nothing more to do
        }
        if (high == 1) {
            next = {FLASH_RESTART_WITH_COPY_2, FLASH_PLAN_UPDATE_BOTH_COPIES};
            break;
        }
        if (low == kBootLoaderCopy) {
            next = {FLASH_PLAN_FULL_RELOAD};
            break;
        }
        // Old block addressing takes the fixed values and makes no info read.
        if (oldBlockAddressing()) {
            std::copy(std::begin(kOldFlashInfo), std::end(kOldFlashInfo), info.values);
        } else if (!readCopy1Info(info)) {
            return CodeLoadError(FLASHLOAD_PLAN_FLASH_INFO);
        }
        // With copy 1 running, both copies are written in turn if values[1] equals
        // copy2LayoutWord; otherwise copy 2 is written and run first, and the plan is made again
        // from there. With copy 2 running, the list has the three restarts and two copy-2 loads
        // that workOf counts.
        if (low == 1)
            next = info.values[1] == m_image.copy2LayoutWord
                ? Steps{FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_2, FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1,
                        FLASH_FINISH}
                : Steps{FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_2, FLASH_PLAN_UPDATE_BOTH_COPIES};
        else if (low == 2)
            next = {FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_1, FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_2,
                    FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1, FLASH_FINISH};
        else
            next = {FLASH_LOAD_COPY_2, FLASH_RESTART_WITH_COPY_2, FLASH_LOAD_COPY_1, FLASH_RESTART_WITH_COPY_1,
                    FLASH_FINISH};
        break;
    // FLASH_PLAN_FULL_RELOAD, and any plan step not named above.
    default:
        next = fullReload(m_family);
        break;
    }
    replan(std::move(next));
    return true;
}

// Called under m_statusLock. A write step adds its whole expected bytes, whatever its progress,
// with all its time, flash-info reads and write-mode calls included; plan and finish steps add
// nothing.
void CFlashUpdater::countDone(FLASH_UPGRADE_OPERATIONS step)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStarted).count();
    if (restarts(step)) {
        m_restartsDone += 1;
        m_secondsRestarting += seconds;
    } else if (writes(step)) {
        m_bytesDone += workOf(step).bytes;
        m_secondsWriting += seconds;
    }
}

void CFlashUpdater::replan(Steps next)
{
    const std::lock_guard lock(m_statusLock);
    m_working = std::move(next);
    m_stepNumber = 0;  // the loop goes on with the new list's first step
}

// m_stepNumber is the current step's index plus one, so the new steps go right after it and run
// next; the min keeps the insertion point inside the list.
void CFlashUpdater::insertNext(const Steps &steps)
{
    const std::lock_guard lock(m_statusLock);
    const auto after = m_working.begin() + std::min<std::ptrdiff_t>(m_stepNumber, std::ptrdiff_t(m_working.size()));
    m_working.insert(after, steps.begin(), steps.end());
}

// The second family's boot code goes in one sector write at kOrlixBootAddress, after opening the
// flash and arming once.
bool CFlashUpdater::LoadBootCode()
{
    setProgress(0);
    if (m_family.orlix) {
        if (!m_handler->setWriteMode(m_family, kOpenFlash))
            return CodeLoadError(FLASHLOAD_BOOT_WRITE_MODE_1);
        if (!m_handler->setWriteMode(m_family, kArmSector))
            return CodeLoadError(FLASHLOAD_BOOT_WRITE_MODE_2);
        std::vector<unsigned char> boot(m_image.bootCode, m_image.bootCode + m_image.bootCodeSize);
        if (!m_handler->WriteFlashSectorOrlix(kOrlixBootAddress, boot.data(), unsigned(boot.size())))
            return CodeLoadError(FLASHLOAD_BOOT_SECTOR);
        setProgress(1);
        return true;
    }
    if (!m_handler->setWriteMode(m_family, kOpenFlash))
        return CodeLoadError(FLASHLOAD_BOOT_WRITE_MODE_1);
    // From 4.5 on, the two guard sectors are written first.
    if (flashInfoInBytes(GetVersion())) {
        unsigned char guard[kFlashBlock] = {};
        std::memcpy(guard, kGuardBlockStart, sizeof kGuardBlockStart);
        for (unsigned int sector : kGuardSectors) {
            if (!m_handler->setWriteMode(m_family, kArmSector))
                return CodeLoadError(FLASHLOAD_BOOT_WRITE_MODE_2);
            if (!m_handler->WriteFlashSector(sector, guard))
                return CodeLoadError(FLASHLOAD_BOOT_SECTOR);
        }
    }
    // Sectors = ceil(size / kFlashBlock), with the last padded with zeros: 1000 bytes in 256-byte
    // blocks would give 4 sectors and 24 zero bytes.
    const std::size_t sectors = (m_image.bootCodeSize + kFlashBlock - 1) / kFlashBlock;
    std::vector<unsigned char> boot(sectors * kFlashBlock, 0);
    std::memcpy(boot.data(), m_image.bootCode, m_image.bootCodeSize);
    for (std::size_t sector = 0; sector < sectors; ++sector) {
        if (cancelled())
            return false;
        if (!m_handler->setWriteMode(m_family, kArmSector))
            return CodeLoadError(FLASHLOAD_BOOT_WRITE_MODE_2);
        // Boot code addresses are byte offsets from 0.
        if (!m_handler->WriteFlashSector(unsigned(sector * kFlashBlock), boot.data() + sector * kFlashBlock))
            return CodeLoadError(FLASHLOAD_BOOT_SECTOR);
        setProgress(double(sector + 1) / double(sectors));
    }
    return true;
}

bool CFlashUpdater::WriteLast256Bytes()
{
    setProgress(0);
    // On the second family, or from 4.5 on, there is nothing to write and the step just completes.
    if (m_family.orlix || flashInfoInBytes(GetVersion())) {
        setProgress(1);
        return true;
    }
    // The block is all zeros except its last two bytes, where putLE16 puts lastBlockWord.
    unsigned char block[kLastBlockBytes] = {};
    skribsys::putLE16(block + kLastBlockBytes - 2, m_image.lastBlockWord);
    if (!m_handler->setWriteMode(m_family, kOpenFlash))
        return CodeLoadError(FLASHLOAD_LAST256_WRITE_MODE_1);
    for (std::size_t i = 0; i < std::size(kLast256Sectors); ++i) {
        if (!m_handler->setWriteMode(m_family, kArmSector))
            return CodeLoadError(FLASHLOAD_LAST256_WRITE_MODE_2);
        if (!m_handler->WriteFlashSector(kLast256Sectors[i], block + i * kFlashBlock))
            return CodeLoadError(FLASHLOAD_LAST256_SECTOR);
    }
    setProgress(1);
    return true;
}

bool CFlashUpdater::LoadCodeCopy(int copy)
{
    setProgress(0);
    const unsigned char *data = copy == 1 ? m_image.copy1 : m_image.copy2;
    const std::uint32_t size = copy == 1 ? m_image.copy1Size : m_image.copy2Size;
    // The copy's place in flash: the flash information of the copy the
    // receiver does not run, which is the one written.
    // Read in bytes whatever the firmware: the place is an address.
    CMDHAND_FLASH_INFOstruct info{};
    // values[0] of this info is the place written into the header.
    if (!(m_family.orlix ? m_handler->GetFlashInfoOrlix(info) : m_handler->GetFlashInfo(info, true)))
        return CodeLoadError(FLASHLOAD_COPY_FLASH_INFO);
    if (!m_handler->setWriteMode(m_family, kOpenFlash))
        return CodeLoadError(FLASHLOAD_COPY_WRITE_MODE_1);

    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, m_image.flashHeader.data(), m_image.flashHeader.size());
    const std::uint32_t place = info.values[0];
    skribsys::putLE32(header + kHeaderPlaceAt, place);
    // Over the copy's data, in the family's words (an odd last byte a word
    // of its own), not over the zero padding of its last block: the second
    // sum adds each word's complement in the word's width.
    std::uint16_t first = kFirstSumSeed, second = kSecondSumSeed;
    const std::size_t unit = m_family.checksumUnit;
    const std::uint32_t wordMask = (1u << (8 * unit)) - 1;
    // For example, with a unit of 2 over 01 02 03, the words are 0x0201 and 0x0003, so first gains
    // 0x0204 and second gains 0xFDFE + 0xFFFC, both kept to 16 bits.
    for (std::size_t at = 0; at < size; at += unit) {
        std::uint32_t word = 0;
        for (std::size_t byte = 0; byte < unit; ++byte)
            word |= std::uint32_t(at + byte < size ? data[at + byte] : 0) << (8 * byte);
        first = std::uint16_t(first + word);
        second = std::uint16_t(second + (~word & wordMask));
    }
    skribsys::putBE16(header + kHeaderSumsAt, first);
    skribsys::putBE16(header + kHeaderSumsAt + 2, second);
    // The second family writes every sector, the header's too, after
    // write mode 2, as its boot code.
    const bool headerWritten = m_family.orlix ? armedOrlixSector(place, header, kHeaderSize)
                                       : m_handler->WriteFlashHeader(header);
    if (!headerWritten)
        return CodeLoadError(FLASHLOAD_COPY_HEADER);

    if (m_family.orlix) {
        // Chunks land after the header: 2500 bytes go as 1024, 1024 and 452 bytes at place + 64,
        // place + 1088 and place + 2112.
        for (std::uint32_t at = 0; at < size; at += kOrlixChunk) {
            const unsigned int part = std::min<std::uint32_t>(kOrlixChunk, size - at);
            std::vector<unsigned char> chunk(data + at, data + at + part);
            if (!armedOrlixSector(place + std::uint32_t(kHeaderSize) + at, chunk.data(), part))
                return CodeLoadError(FLASHLOAD_COPY_BLOCK);
            setProgress(double(at + part) / double(size));
            if (cancelled())
                return false;
        }
        return true;
    }
    // Classic code goes in zero-padded blocks, kMaxBlocksPerWrite per call (one under old block
    // addressing). Addresses count from 0, in blocks under old addressing and in bytes otherwise:
    // block 5 is address 5 or 5 * kFlashBlock.
    const std::size_t blocks = (size + kFlashBlock - 1) / kFlashBlock;
    std::vector<unsigned char> code(blocks * kFlashBlock, 0);
    std::memcpy(code.data(), data, size);
    const unsigned int perWrite = oldBlockAddressing() ? 1 : kMaxBlocksPerWrite;
    for (std::size_t block = 0; block < blocks; block += perWrite) {
        const unsigned int count = unsigned(std::min<std::size_t>(perWrite, blocks - block));
        const unsigned int address = oldBlockAddressing() ? unsigned(block) : unsigned(block * kFlashBlock);
        if (!m_handler->WriteFlashCode(address, count, code.data() + block * kFlashBlock))
            return CodeLoadError(FLASHLOAD_COPY_BLOCK);
        setProgress(double(block + count) / double(blocks));
        // Cancellation is checked after each write, so a cancel can leave the copy partly written.
        if (cancelled())
            return false;
    }
    return true;
}

// Returns false when either the arming or the write fails; the write is not tried after a failed
// arm.
bool CFlashUpdater::armedOrlixSector(std::uint32_t address, unsigned char *data, unsigned int size)
{
    return m_handler->setWriteMode(m_family, kArmSector) && m_handler->WriteFlashSectorOrlix(address, data, size);
}

// Sends the restart and closes the port, then waits the port's delay in kStepMs slices with
// progress following it. It then reconnects within reconnectLimitMs, waits settleMs, reads the
// version and checks which copy runs.
bool CFlashUpdater::RestartWithCopy(int copy)
{
    setProgress(0);
    CPortManager *pm = m_handler->GetPortManager();
    if (!m_handler->PrepareToCloseConnection() || !m_handler->RestartWithCodeInPosition(copy))
        return CodeLoadError(FLASHLOAD_RESTART_COMMAND);
    pm->CloseConnection();
    const RestartTiming timing = pm->GetRestartTiming();
    const unsigned int delay = timing.delayMs;
    for (unsigned int waited = 0; waited < delay; waited += kStepMs) {
        if (cancelled())
            return false;
        // The last slice is cut short: a 2500 ms delay in 1000 ms slices sleeps 1000, 1000, then
        // 500.
        Sleep(std::min(kStepMs, delay - waited));
        setProgress(double(std::min(delay, waited + kStepMs)) / double(delay));
    }
    const unsigned int start = GetTickCount();
    while (!pm->InitializeConnection()) {
        // Unsigned subtraction keeps the interval right across the tick counter's wrap.
        if (GetTickCount() - start > timing.reconnectLimitMs)
            return CodeLoadError(FLASHLOAD_NO_RECONNECTION);
        Sleep(timing.retryMs);
    }
    Sleep(timing.settleMs);
    if (!readVersion())
        return CodeLoadError(FLASHLOAD_VERSION_AFTER_RESTART);
    const unsigned int running = GetVersion().lowCopy;
    if (running == unsigned(copy)) {
        setProgress(1);
        return true;
    }
    if (running == kBootLoaderCopy && !m_reloadingFromBootLoader) {
        // The copy asked for does not run (an update cut short left it half
        // written), and neither does the other one, so the receiver stays in
        // its boot loader: go on as a plan made there goes on, with a full
        // reload.
        m_reloadingFromBootLoader = true;
        // replan resets the step number, so once this step counts as done, run continues with the
        // reload's first step.
        replan(fullReload(m_family));
        setProgress(1);
        return true;
    }
    // Counted per copy, per run. The first time the receiver is back in the other copy, the
    // restart is asked again; the second time, the copy is written again and restarted. A third
    // time, or the boot loader once a reload has begun, is an error.
    unsigned &elsewhere = m_backInTheOtherCopy[std::size_t(copy - 1)];
    if (running != kBootLoaderCopy && elsewhere < 2) {
        ++elsewhere;
        const FLASH_UPGRADE_OPERATIONS load = copy == 1 ? FLASH_LOAD_COPY_1 : FLASH_LOAD_COPY_2;
        const FLASH_UPGRADE_OPERATIONS restart = copy == 1 ? FLASH_RESTART_WITH_COPY_1 : FLASH_RESTART_WITH_COPY_2;
        if (elsewhere == 1) {
            // The receiver may not have restarted at all (its restart command
            // is not acknowledged): ask once more before judging the copy.
            SkribTrace("CFlashUpdater: asked for copy %d, the receiver runs copy %u: asked again\n", copy, running);
            insertNext({restart});
        } else {
            // Back in the other copy again: the copy asked for does not run
            // (an update cut short left it half written). Write it again
            // from the copy that runs (the copy the receiver does not run is
            // the one a load writes), restart into it, and go on with the
            // plan. Once only: a copy just written that still does not run
            // is an error.
            SkribTrace("CFlashUpdater: copy %d does not run, the receiver runs copy %u: copy %d is written again\n",
                       copy, running, copy);
            insertNext({load, restart});
        }
        setProgress(1);
        return true;
    }
    return CodeLoadError(FLASHLOAD_WRONG_COPY_AFTER_RESTART);
}

// Writes a value-initialised serial-number struct after opening the flash.
bool CFlashUpdater::ResetSerialNumber()
{
    setProgress(0);
    if (!m_handler->setWriteMode(m_family, kOpenFlash))
        return CodeLoadError(FLASHLOAD_SERIAL_WRITE_MODE);
    if (!m_handler->setSerNum(m_family, CMDHAND_SERNUMstruct{}))
        return CodeLoadError(FLASHLOAD_SERIAL_WRITE);
    setProgress(1);
    return true;
}
