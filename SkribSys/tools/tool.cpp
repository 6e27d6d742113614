/*
 * Holds the output plumbing and small parsers that the commands share. The report functions either
 * print "name: value" to out at once or, in JSON mode, collect key and JSON-value pairs in fields;
 * finish joins those pairs into one object. This means useJson must be set before the first report
 * call, and finish must run once at the end. keepTracesAway moves out and err onto copies of the
 * starting descriptors before descriptor 1 is redirected, so it has to run before the library is
 * used. Tool::failed turns the handler's last result into an error line.
 */
#include "tool.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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
    // Flushing first sends text still buffered in stdout and stderr to their starting destinations
    // before descriptor 1 changes.
    std::fflush(stdout);
    std::fflush(stderr);
    // These copies are taken before the dup2 below, so out and err keep the caller's terminal or
    // pipe.
    out = fdopen(dup(STDOUT_FILENO), "w");
    err = fdopen(dup(STDERR_FILENO), "w");
    // Unbuffered, so each error line is written immediately.
    setvbuf(err, nullptr, _IONBF, 0);
    const int traces = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Descriptor 1, where the library traces, now points at the traces target; the spare
    // descriptor is then closed.
    dup2(traces, STDOUT_FILENO);
    close(traces);
    if (!verbose) {
        // Only the C library's stderr stream is replaced; descriptor 2 stays the caller's.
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
    // Codes not listed return null, so failed() reports the raw number instead.
    default: return nullptr;
    }
}

namespace report {

namespace {
bool asJson = false;
std::vector<std::pair<std::string, std::string>> fields;  // key, the value as JSON

std::string quoted(const std::string &text)
{
    std::string json = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += char(c);
        }
    }
    return json + "\"";
}
} // namespace

void useJson(bool json) { asJson = json; }
bool json() { return asJson; }

std::string jsonKey(const char *name)
{
    std::string key;
    for (const char *c = name; *c; ++c)
        key += *c == ' ' || *c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(*c)));
    return key;
}

void text(const char *name, const std::string &value)
{
    if (asJson)
        fields.emplace_back(jsonKey(name), quoted(value));
    else
        std::fprintf(out, "%s: %s\n", name, value.c_str());
}

void number(const char *name, unsigned long value)
{
    if (asJson)
        fields.emplace_back(jsonKey(name), std::to_string(value));
    else
        std::fprintf(out, "%s: %lu\n", name, value);
}

void hex(const char *name, unsigned long value)
{
    // In JSON the value is a plain decimal number, so 0x1f is stored as 31.
    if (asJson)
        fields.emplace_back(jsonKey(name), std::to_string(value));
    else
        std::fprintf(out, "%s: 0x%02lx\n", name, value);
}

void flag(const char *name, bool value, const char *yes, const char *no)
{
    if (asJson)
        fields.emplace_back(jsonKey(name), value ? "true" : "false");
    else
        std::fprintf(out, "%s: %s\n", name, value ? yes : no);
}

void error(const std::string &line)
{
    // The line goes to err in both modes; in JSON it also becomes the object's "error" field.
    std::fprintf(err, "skribsys: %s\n", line.c_str());
    if (asJson)
        fields.emplace_back("error", quoted(line));
}

void rows(const char *name, const std::vector<std::vector<std::pair<std::string, std::string>>> &rows)
{
    std::string array = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        array += i ? ", {" : "{";
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            array += (j ? ", " : "") + quoted(rows[i][j].first) + ": " + quoted(rows[i][j].second);
        array += "}";
    }
    // This is added to fields regardless of mode; in text mode finish never prints it.
    fields.emplace_back(jsonKey(name), array + "]");
}

void finish()
{
    if (!asJson)
        return;
    std::string object = "{";
    for (std::size_t i = 0; i < fields.size(); ++i)
        object += (i ? ", " : "") + quoted(fields[i].first) + ": " + fields[i].second;
    std::fprintf(out, "%s}\n", object.c_str());
    // Clearing the fields means a second call prints an empty object instead of repeating the
    // entries.
    fields.clear();
}

} // namespace report

int Tool::failed(const char *what) const
{
    const ExecuteCommandResult result = handler.GetLastResult();
    const std::string prefix = std::string(what) + ": ";
    // A known exchange error is given in words; any other code that is not kExchangeComplete is
    // given as a number; a completed exchange means the answer did not match what was expected.
    if (const char *text = exchangeErrorText(result.error); text && result.error != kExchangeComplete)
        report::error(prefix + text);
    else if (result.error != kExchangeComplete)
        report::error(prefix + "the receiver reported error " + std::to_string(result.error));
    else
        report::error(prefix + "the receiver's answer was not the expected one");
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
    // Two decimals: 7.23 gives "7.23" and 7.3 gives "7.30".
    std::snprintf(text, sizeof text, "%.2f", version);
    return text;
}

bool parseNumber(const std::string &text, long &value)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 accepts prefixes, so "0x10" parses as 16 and "010" as 8.
    value = std::strtol(text.c_str(), &end, 0);
    // Rejects empty text, trailing characters such as "12a", and values that overflow a long
    // (ERANGE).
    return errno == 0 && end && *end == '\0' && !text.empty();
}

std::string hexBytes(const unsigned char *bytes, std::size_t count)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte becomes two lower-case hex digits, so {0x0a, 0xff} gives "0aff".
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

} // namespace skribsys::tool
