#include "tool.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace skribsys::tool {

// The library traces to standard output and writes its own error lines
// through the C library's stderr: the tool's own lines go to the
// descriptors standard output and error had at start, the library's away
// (or, with --verbose, to standard error). Descriptor 2 itself stays the
// caller's standard error, so a sanitizer's report, which is written
// there directly, always reaches the terminal.
FILE *out = stdout;
FILE *err = stderr;

void keepTracesAway(bool verbose)
{
    std::fflush(stdout);
    std::fflush(stderr);
    out = fdopen(dup(STDOUT_FILENO), "w");
    err = fdopen(dup(STDERR_FILENO), "w");
    setvbuf(err, nullptr, _IONBF, 0);
    const int traces = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(traces, STDOUT_FILENO);
    close(traces);
    if (!verbose) {
        if (FILE *away = std::fopen("/dev/null", "we"))
            stderr = away;
    }
}

const char *exchangeErrorText(unsigned int error)
{
    switch (error) {
    case kCommandsLockedOut: return "commands locked out";
    case kRequestRefused: return "another command is waiting for the receiver";
    case kCommandWriteFailed: return "the command could not be written";
    case kDataWriteFailed: return "the data could not be written";
    case kNonDataPacket: return "the receiver sent a status where data was due";
    case kNonStatusPacket: return "the receiver's reply ended without a status";
    case kTimedOut: return "timed out";
    case kStatusForAnotherCommand: return "the receiver's status answered another command";
    case kNotThisFamily: return "not a command of this receiver";
    default: return nullptr;
    }
}

void Tool::print(const char *name, const std::string &value) const
{
    std::fprintf(out, "%s: %s\n", name, value.c_str());
}
void Tool::print(const char *name, unsigned long value) const { std::fprintf(out, "%s: %lu\n", name, value); }
void Tool::printHex(const char *name, unsigned long value) const { std::fprintf(out, "%s: 0x%02lx\n", name, value); }

int Tool::failed(const char *what) const
{
    const ExecuteCommandResult result = handler.GetLastResult();
    if (const char *text = exchangeErrorText(result.error); text && result.error != kExchangeComplete)
        std::fprintf(err, "skribsys: %s: %s\n", what, text);
    else if (result.error != kExchangeComplete)
        std::fprintf(err, "skribsys: %s: the receiver reported error %u\n", what, result.error);
    else
        std::fprintf(err, "skribsys: %s: the receiver's answer was not the expected one\n", what);
    return kExitFailed;
}

int usage(const char *why)
{
    std::fprintf(err, "skribsys: %s\n%s", why, kUsage);
    return kExitUsage;
}

std::string firmwareText(double version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", version);
    return text;
}

bool parseNumber(const std::string &text, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0' && !text.empty();
}

std::string hexBytes(const unsigned char *bytes, std::size_t count)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

} // namespace skribsys::tool
