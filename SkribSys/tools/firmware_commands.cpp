// firmware: what the receiver runs, and its update from a firmware file
// (docs/firmware-file.md), with a progress bar on a terminal, plain lines
// otherwise, and Ctrl-C cancelling between blocks.
#include "firmwareimage.h"
#include "flashupdater.h"
#include "tool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace skribsys::tool {

namespace {

// The update's bytes a second the estimate assumes (a serial line at 9600
// baud moves about this much flash data with its exchanges).
constexpr unsigned int kEstimateRate = 600;
constexpr unsigned int kStatusLookMs = 200;
constexpr int kBarWidth = 30;
// The bar with its figures, which a line of words overwrites.
constexpr int kBarLineWidth = kBarWidth + 34;
constexpr FLASH_UPGRADE_OPERATIONS kDefaultPlan = FLASH_PLAN_UPDATE_BOTH_COPIES;

std::atomic<bool> interrupted{false};
void onInterrupt(int) { interrupted = true; }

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
};
UpdateRequest request;

// What a command that restarts the receiver to read takes to do so.
constexpr const char *kRestartConsent = "--yes";

int checkFirmware(const std::vector<std::string> &args)
{
    if (args.empty() || (args[0] != "info" && args[0] != "update"))
        return usage("firmware takes info, or update FILE [--steps LIST]");
    if (args[0] == "info")
        return args.size() == 1 || (args.size() == 2 && args[1] == kRestartConsent)
                   ? 0
                   : usage("firmware info takes nothing more, or --yes");
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--steps"))
        return usage("firmware update takes FILE [--steps LIST]");
    if (args.size() == 4) {
        const auto steps = parseSteps(args[3]);
        if (!steps)
            return usage("--steps takes step numbers 0 to 11 (not 3), comma-separated");
        request.steps = *steps;
    }
    std::string error;
    request.image = FirmwareImage::read(args[1], &error);
    if (!request.image) {
        std::fprintf(err, "skribsys: firmware update: %s\n", error.c_str());
        return kExitFailed;  // refused before anything reaches the receiver
    }
    return 0;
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
    const bool restartsAllowed = tool.args.back() == kRestartConsent;
    const bool inBytes = CFlashUpdater::flashInfoInBytes(version);
    for (FLASH_COPY_NUMBER copy : {FLASH_COPY_1, FLASH_COPY_2}) {
        char name[32];
        std::snprintf(name, sizeof name, "copy %d flash", int(copy));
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
        if (!tool.handler.GetFlashInfo(flash, inBytes, copy))
            return tool.failed("firmware info");
        // Where the copy starts, the flash layout it is written for, the room for it.
        for (const auto &[label, value] : {std::pair{"address", flash.values[0]}, std::pair{"layout", flash.values[1]},
                                           std::pair{"size", flash.values[2]}}) {
            char field[48];
            std::snprintf(field, sizeof field, "copy %d %s", int(copy), label);
            if (std::string_view(label) == "size")
                tool.print(field, value);
            else
                tool.printHex(field, value);
        }
    }
    return 0;
}

std::string clock(double seconds)
{
    const long whole = std::lround(std::max(0.0, seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

int update(Tool &tool)
{
    const FirmwareImage &image = *request.image;
    const bool orlix = image.family() == FirmwareFamily::Orlix;
    if (orlix != tool.handler.IsOrlix()) {
        std::fprintf(err, "skribsys: firmware update: the file is for the other family of receivers\n");
        return kExitFailed;
    }
    const struct_SKRIB_FLASHLOAD_CODE code = image.descriptor();
    if (!(orlix ? tool.handler.BeginFlashUpdateOrlix(code) : tool.handler.BeginFlashUpdate(code)))
        return tool.failed("firmware update");
    for (FLASH_UPGRADE_OPERATIONS step : request.steps)
        tool.handler.AddStepToUpdateProcess(step);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    tool.handler.StartUpdate();

    const bool terminal = isatty(fileno(out));
    FLASH_UPGRADE_OPERATIONS shown = FLASH_FINISH;
    int lastTenth = -1;
    // A bar redrawn in place on a terminal, each step named in words above
    // it as it starts; elsewhere a line at each step and each tenth of the
    // way.
    const auto show = [&](FLASH_UPGRADE_OPERATIONS step, double done, double secondsLeft) {
        const int percent = int(done * 100);
        if (terminal) {
            if (step != shown)
                std::fprintf(out, "\r%-*s\n", kBarLineWidth, flashStepName(step));
            const int filled = int(done * kBarWidth);
            std::fprintf(out, "\r[%s%s] %3d %%  step %d  %s left ", std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(kBarWidth - filled), ' ').c_str(), percent, int(step),
                         clock(secondsLeft).c_str());
            std::fflush(out);
        } else if (step != shown || percent / 10 != lastTenth) {
            std::fprintf(out, "progress: %d %% (step %d)\n", percent, int(step));
            std::fflush(out);
        }
        shown = step;
        lastTenth = percent / 10;
    };
    FLASH_UPGRADE_OPERATIONS step = FLASH_FINISH;
    double stepProgress = 0, listProgress = 0;
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    while (tool.handler.CheckUpdateStatus(&step, &stepProgress, &listProgress, &error) == 0) {
        if (interrupted) {
            tool.handler.CancelUpdate();  // taken between blocks
        } else {
            const double total = tool.handler.GetFlashUpdater()->CalcTotalTime(kEstimateRate);
            show(step, listProgress, total * (1 - listProgress));
        }
        Sleep(kStatusLookMs);
    }
    if (error == FLASHLOAD_NO_ERROR)
        show(FLASH_FINISH, 1, 0);
    if (terminal)
        std::fprintf(out, "\n");
    const CMDHAND_VERSIONstruct version = tool.handler.GetFlashUpdater()->GetVersion();
    tool.handler.EndFlashUpdate();
    if (error != FLASHLOAD_NO_ERROR) {
        std::fprintf(err, "skribsys: firmware update: %s (error %d)\n", updateErrorText(error), int(error));
        return kExitFailed;
    }
    tool.print("running copy", version.lowCopy);
    tool.print("firmware", firmwareText(version.firmwareVersion));
    return 0;
}

int firmware(Tool &tool) { return tool.args[0] == "info" ? info(tool) : update(tool); }

} // namespace

const Commands &firmwareCommands()
{
    static const Commands commands = {{"firmware", {checkFirmware, firmware}}};
    return commands;
}

} // namespace skribsys::tool
