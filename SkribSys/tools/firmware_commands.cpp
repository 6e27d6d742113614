// firmware: what the receiver runs, and its update from a firmware file
// (docs/firmware-file.md), with a progress bar on a terminal, plain lines
// otherwise, and Ctrl-C cancelling between blocks.
#include "firmwareimage.h"
#include "flashprogress.h"
#include "flashupdater.h"
#include "tool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace skribsys::tool {

namespace {

// The update loop polls the updater every 200 ms, so Ctrl-C is noticed within about that time.
constexpr unsigned int kStatusLookMs = 200;
constexpr int kBarWidth = 30;
// The bar with its figures, which a line of words overwrites.
constexpr int kBarLineWidth = kBarWidth + 34;
// Used when --steps is not given.
constexpr FLASH_UPGRADE_OPERATIONS kDefaultPlan = FLASH_PLAN_UPDATE_BOTH_COPIES;

// Set only by the SIGINT handler and read by the update loop; atomic so the handler's write is
// seen there.
std::atomic<bool> interrupted{false};
void onInterrupt(int) { interrupted = true; }

// Several write-mode codes share one message. A code that no case names falls out of the switch to
// "failed".
const char *updateErrorText(FLASHLOAD_ERROR_CODE code)
{
    switch (code) {
    case FLASHLOAD_NO_ERROR: return "no error";
    case FLASHLOAD_BOOT_WRITE_MODE_1:
    case FLASHLOAD_COPY_WRITE_MODE_1:
    case FLASHLOAD_LAST256_WRITE_MODE_1:
    case FLASHLOAD_SERIAL_WRITE_MODE: return "the receiver did not open its flash for writing";
    case FLASHLOAD_BOOT_WRITE_MODE_2:
    case FLASHLOAD_LAST256_WRITE_MODE_2: return "the receiver did not take a sector write";
    case FLASHLOAD_BOOT_SECTOR: return "a boot code sector was not written";
    case FLASHLOAD_COPY_BLOCK: return "a firmware block was not written";
    case FLASHLOAD_COPY_HEADER: return "a copy's flash header was not written";
    case FLASHLOAD_LAST256_SECTOR: return "the last block of flash was not written";
    case FLASHLOAD_RESTART_COMMAND: return "the receiver was not told to restart";
    case FLASHLOAD_NO_RECONNECTION: return "the receiver did not come back within 60 s";
    case FLASHLOAD_VERSION_AFTER_RESTART: return "the receiver did not say its version after a restart";
    case FLASHLOAD_WRONG_COPY_AFTER_RESTART: return "the receiver came back running another copy";
    case FLASHLOAD_SERIAL_WRITE: return "the serial number was not written";
    case FLASHLOAD_COPY_FLASH_INFO:
    case FLASHLOAD_PLAN_FLASH_INFO: return "the receiver did not say its flash information";
    case FLASHLOAD_INITIAL_VERSION: return "the receiver did not say its version";
    case FLASHLOAD_CANCELLED: return "cancelled";
    }
    return "failed";
}

// The steps asked for: "10", or a list "1,2,5,7,4,6,0".
std::optional<std::vector<FLASH_UPGRADE_OPERATIONS>> parseSteps(const std::string &text)
{
    std::vector<FLASH_UPGRADE_OPERATIONS> steps;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        long value = 0;
        if (!parseNumber(item, value)
            || std::find(std::begin(kFlashSteps), std::end(kFlashSteps), value) == std::end(kFlashSteps))
            return std::nullopt;
        steps.push_back(FLASH_UPGRADE_OPERATIONS(value));
    }
    if (steps.empty())
        return std::nullopt;
    return steps;
}

// What the update command was given, read before the receiver is looked for.
struct UpdateRequest {
    std::optional<FirmwareImage> image;
    std::vector<FLASH_UPGRADE_OPERATIONS> steps{kDefaultPlan};
    bool asked = false;  // --yes: no question
};
// Shared across phases. checkFirmware fills it before the receiver is opened; update reads it
// afterwards and relies on image being set.
UpdateRequest request;

// What a command that restarts the receiver, or rewrites its firmware,
// takes to do so without a question.
constexpr const char *kConsent = "--yes";

int checkFirmware(const std::vector<std::string> &args)
{
    // The first argument must be info or update; inspect is handled by inspectFirmware.
    if (args.empty() || (args[0] != "info" && args[0] != "update"))
        return usage("firmware takes info, inspect FILE, or update FILE [--steps LIST] [--yes]");
    if (args[0] == "info")
        return args.size() == 1 || (args.size() == 2 && args[1] == kConsent)
                   ? 0
                   : usage("firmware info takes nothing more, or --yes");
    if (args.size() < 2)
        return usage("firmware update takes FILE [--steps LIST] [--yes]");
    // Options follow FILE at index 2. --steps consumes the next argument, a later --steps replaces
    // an earlier one, and a trailing --steps with no list gets usage.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == kConsent) {
            request.asked = true;
        } else if (args[i] == "--steps" && i + 1 < args.size()) {
            const auto steps = parseSteps(args[++i]);
            if (!steps)
                return usage("--steps takes step numbers 0 to 11 (not 3), comma-separated");
            request.steps = *steps;
        } else {
            return usage("firmware update takes FILE [--steps LIST] [--yes]");
        }
    }
    std::string error;
    // The file is read and checked here, so a bad file is refused before any receiver is looked
    // for.
    request.image = FirmwareImage::read(args[1], &error);
    if (!request.image) {
        report::error("firmware update: " + error);
        return kExitFailed;  // refused before anything reaches the receiver
    }
    return 0;
}

// Any family other than Orlix is shown as classic.
const char *familyName(FirmwareFamily family) { return family == FirmwareFamily::Orlix ? "second" : "classic"; }

// The file states hundredths: 123 is shown through firmwareText as 1.23.
std::string versionText(std::uint16_t hundredths)
{
    if (hundredths == kFirmwareVersionNotStated)
        return "not stated";
    return firmwareText(hundredths / 100.0);
}

// What a firmware file carries, as inspect and update show it.
void printFile(const FirmwareImage &image)
{
    report::text("file family", familyName(image.family()));
    report::text("file firmware", versionText(image.firmwareVersion()));
    report::number("file boot code bytes", image.bootCodeSize());
    report::number("file copy 1 bytes", image.copy1Size());
    report::number("file copy 2 bytes", image.copy2Size());
    report::hex("file layout", image.layoutWord());
}

// The running copy's flash is read from the other copy: the receiver
// restarts into it and back. A read does that only when asked (--yes), and
// says so before; otherwise it says what was not read and why.
int info(Tool &tool)
{
    CMDHAND_VERSIONstruct version{};
    if (!tool.handler.GetVersion(version))
        return tool.failed("firmware info");
    tool.print("firmware", firmwareText(version.firmwareVersion));
    tool.print("running copy", version.highCopy);
    // checkFirmware allowed only "info" or "info --yes", so the last argument is --yes exactly
    // when consent was given.
    const bool restartsAllowed = tool.args.back() == kConsent;
    // The version decides which unit GetFlashInfo asks for.
    const bool inBytes = CFlashUpdater::flashInfoInBytes(version);
    for (FLASH_COPY_NUMBER copy : {FLASH_COPY_1, FLASH_COPY_2}) {
        char name[32];
        std::snprintf(name, sizeof name, "copy %d flash", int(copy));
        // The running copy is the one whose flash cannot be read without restarts.
        const bool running = version.highCopy == unsigned(copy);
        if (running && !restartsAllowed) {
            tool.print(name, "not read: the receiver would restart twice for it (firmware info --yes)");
            continue;
        }
        if (running) {
            std::fprintf(err, "skribsys: firmware info: the receiver restarts twice to read copy %d's flash\n",
                         int(copy));
            std::fflush(err);
        }
        CMDHAND_FLASH_INFOstruct flash{};
        // Any failure here ends the command, even when the other copy was already printed.
        if (!tool.handler.GetFlashInfo(flash, inBytes, copy))
            return tool.failed("firmware info");
        // Where the copy starts, the flash layout it is written for, the room for it.
        for (const auto &[label, value] : {std::pair{"address", flash.values[0]}, std::pair{"layout", flash.values[1]},
                                           std::pair{"size", flash.values[2]}}) {
            char field[48];
            std::snprintf(field, sizeof field, "copy %d %s", int(copy), label);
            // Only the size is decimal; address and layout are shown in hex.
            if (std::string_view(label) == "size")
                tool.print(field, value);
            else
                tool.printHex(field, value);
        }
    }
    return 0;
}

// Negative estimates clamp to 0. For example, 125.4 s rounds to 125, which is shown as "02:05".
std::string clock(double seconds)
{
    const long whole = std::lround(std::max(0.0, seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The receiver's version as the file states versions: hundredths.
std::uint16_t hundredths(const CMDHAND_VERSIONstruct &version)
{
    // Rounds rather than truncates: 1.23 × 100 may come out as 122.99…, which lround makes 123
    // where a cast would give 122.
    return std::uint16_t(std::lround(version.firmwareVersion * 100));
}

// The stages a technician sees named; planning and finishing are the updater's own.
bool shownStage(FLASH_UPGRADE_OPERATIONS step)
{
    // Plan steps and the finish step are the updater's own and get no line.
    return step != FLASH_FINISH && step != FLASH_PLAN_UPDATE_COPY_1 && step != FLASH_PLAN_UPDATE_BOTH_COPIES
        && step != FLASH_PLAN_FULL_RELOAD;
}

// The update's progress: on a terminal one bar redrawn in place, each stage
// named in words on a line of its own above it as it begins; elsewhere a
// line at each stage and each tenth of the way. Nothing with --json.
class ProgressDisplay {
public:
    // Whether the output is a terminal is decided once, so the bar or plain-line mode holds for
    // the whole update.
    ProgressDisplay() : m_terminal(isatty(fileno(out)) != 0) {}
    // The steps begun so far, and the estimate now.
    void show(const std::vector<FLASH_UPGRADE_OPERATIONS> &begun, const FlashUpdateProgress::Estimate &estimate)
    {
        if (report::json())
            return;
        // Truncated, so 99.9% shows 99 until finished() reports the whole.
        const int percent = int(estimate.fraction * 100);
        // m_named catches up on every step begun since the last call, so each shown stage gets
        // exactly one line even if several began between polls.
        for (; m_named < begun.size(); ++m_named) {
            if (!shownStage(begun[m_named]))
                continue;
            m_stage = flashStepName(begun[m_named]);
            // The carriage return goes back over the bar, and the padding erases it before the
            // newline; the bar is redrawn below by the code that follows.
            if (m_terminal)
                std::fprintf(out, "\r%-*s\n", kBarLineWidth, m_stage);
            else
                std::fprintf(out, "progress: %d %% (%s)\n", percent, m_stage);
            // Resets the tenth at each stage line, so the plain mode does not repeat that
            // percentage as a tenth crossing.
            m_tenth = percent / 10;
        }
        if (m_terminal) {
            // Fraction 0.5 fills 15 of the 30 cells with '#' and 15 with spaces.
            const int filled = int(estimate.fraction * kBarWidth);
            // Shows "measuring" until the estimate has a time left.
            const std::string left = estimate.secondsLeft ? clock(*estimate.secondsLeft) + " left" : "measuring";
            std::fprintf(out, "\r[%s%s] %3d %%  %-12s", std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(kBarWidth - filled), ' ').c_str(), percent, left.c_str());
        } else if (m_stage && percent / 10 != m_tenth) {
            std::fprintf(out, "progress: %d %% (%s)\n", percent, m_stage);
            m_tenth = percent / 10;
        }
        std::fflush(out);
    }
    void end()
    {
        // Ends the bar's line so later output starts on a line of its own.
        if (m_terminal && !report::json())
            std::fprintf(out, "\n");
    }

private:
    const bool m_terminal;
    std::size_t m_named = 0;  // steps begun that have been looked at
    const char *m_stage = nullptr;  // none named yet
    // -1 matches no percentage's tenth until a stage line sets it.
    int m_tenth = -1;
};

// On a terminal, the technician says yes; elsewhere --yes must have said it.
bool consented(const std::string &question)
{
    // --yes skips the question entirely.
    if (request.asked)
        return true;
    // Both input and output must be terminals, or the question could not be seen or answered.
    if (!isatty(STDIN_FILENO) || !isatty(fileno(out))) {
        report::error("firmware update: nothing written: without a terminal to ask on, --yes says to go on");
        return false;
    }
    std::fprintf(out, "%s [y/N] ", question.c_str());
    std::fflush(out);
    char answer[16] = {};
    // Only an answer starting with y or Y goes on; an empty line or end of input declines.
    if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
        report::error("firmware update: nothing written");
        return false;
    }
    return true;
}

int update(Tool &tool)
{
    const FirmwareImage &image = *request.image;
    const bool orlix = image.family() == FirmwareFamily::Orlix;
    CMDHAND_VERSIONstruct before{};
    if (!tool.handler.GetVersion(before))
        return tool.failed("firmware update");
    printFile(image);
    const char *receiverFamily = familyName(tool.handler.IsOrlix() ? FirmwareFamily::Orlix : FirmwareFamily::Classic);
    tool.print("receiver family", receiverFamily);
    tool.print("receiver firmware", firmwareText(before.firmwareVersion));
    tool.print("receiver running copy", before.highCopy);
    // A family mismatch is refused after the details are shown, but before consent is asked or
    // anything is written.
    if (orlix != tool.handler.IsOrlix()) {
        report::error(std::string("firmware update: nothing written: the file is for ") + familyName(image.family())
                      + "-family receivers, this receiver is of the " + receiverFamily + " family");
        return kExitFailed;
    }
    if (!report::json()) {
        std::fprintf(out, "Do not unplug the receiver until this ends.\n");
        std::fflush(out);
    }
    if (!consented("Update the receiver's firmware from " + firmwareText(before.firmwareVersion) + " to "
                   + versionText(image.firmwareVersion()) + "?"))
        return kExitFailed;

    const struct_SKRIB_FLASHLOAD_CODE code = image.descriptor();
    // The file's family, already checked to match the receiver, picks which begin call is used.
    if (!(orlix ? tool.handler.BeginFlashUpdateOrlix(code) : tool.handler.BeginFlashUpdate(code)))
        return tool.failed("firmware update");
    // Steps are queued in the order given, before StartUpdate.
    for (FLASH_UPGRADE_OPERATIONS step : request.steps)
        tool.handler.AddStepToUpdateProcess(step);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // Installed just before the update starts, so Ctrl-C sets the flag instead of ending the
    // process mid-write.
    sigaction(SIGINT, &action, nullptr);
    // Taken before StartUpdate, so the elapsed time covers the whole update for the time estimate.
    const auto started = std::chrono::steady_clock::now();
    tool.handler.StartUpdate();

    ProgressDisplay display;
    FlashUpdateProgress progress;
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    // The updater reports 0 while still running; its final error code is left in error when it
    // stops.
    while (tool.handler.CheckUpdateStatus(nullptr, nullptr, nullptr, &error) == 0) {
        if (interrupted) {
            // Once interrupted, progress is no longer drawn, and the loop keeps polling until the
            // updater stops with its own result.
            tool.handler.CancelUpdate();  // taken between blocks
        } else {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const CFlashUpdater &updater = *tool.handler.GetFlashUpdater();
            display.show(updater.GetStepsBegun(), progress.update(updater.GetWork(), elapsed));
        }
        Sleep(kStatusLookMs);
    }
    // Only on success is the bar drawn as finished; a failed update leaves it where it stopped.
    if (error == FLASHLOAD_NO_ERROR)
        display.show(tool.handler.GetFlashUpdater()->GetStepsBegun(), progress.finished());
    display.end();
    // Called on success and on failure, before any error is reported.
    tool.handler.EndFlashUpdate();
    if (error != FLASHLOAD_NO_ERROR) {
        // Gives both the words and the number, e.g. "cancelled (error N)".
        report::error(std::string("firmware update: ") + updateErrorText(error) + " (error " + std::to_string(int(error))
                      + ")");
        return kExitFailed;
    }
    // What the receiver says now, read back from it.
    CMDHAND_VERSIONstruct after{};
    if (!tool.handler.GetVersion(after))
        return tool.failed("firmware update: the receiver's version after the update");
    tool.print("firmware", firmwareText(after.firmwareVersion));
    tool.print("running copy", after.highCopy);
    if (!report::json()) {
        std::fprintf(out, "updated from %s to %s\n", firmwareText(before.firmwareVersion).c_str(),
                     firmwareText(after.firmwareVersion).c_str());
    }
    // Checked only when the file states a version: a file of 250 matches a receiver reporting 2.5.
    if (image.firmwareVersion() != kFirmwareVersionNotStated && hundredths(after) != image.firmwareVersion()) {
        report::error("firmware update: the receiver runs firmware " + firmwareText(after.firmwareVersion)
                      + ", the file carries " + versionText(image.firmwareVersion()));
        return kExitFailed;
    }
    return 0;
}

// checkFirmware ensured args[0] is info or update.
int firmware(Tool &tool) { return tool.args[0] == "info" ? info(tool) : update(tool); }

} // namespace

// Reads and shows the file only; no receiver is involved.
int inspectFirmware(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return usage("firmware inspect takes FILE");
    std::string error;
    const std::optional<FirmwareImage> image = FirmwareImage::read(args[0], &error);
    if (!image) {
        report::error("firmware inspect: " + error);
        return kExitFailed;
    }
    printFile(*image);
    return 0;
}

const Commands &firmwareCommands()
{
    // checkFirmware runs first and fills request; firmware then runs with the receiver.
    static const Commands commands = {{"firmware", {checkFirmware, firmware}}};
    return commands;
}

} // namespace skribsys::tool
