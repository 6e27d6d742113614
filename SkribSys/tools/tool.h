// What the commands of skribsys share: where their lines go, how they say
// a receiver did not do something, and the exit statuses.
#pragma once

#include "commandhandler.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace skribsys::tool {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitNoReceiver = 2;
inline constexpr int kExitServiceHoldsReceiver = 3;
inline constexpr int kExitUsage = 64;
// The tool itself failed (an exception, a sanitizer's report): no word on
// the receiver.
inline constexpr int kExitInternal = 70;

// The tool's own lines; the library's traces go elsewhere (keepTracesAway).
extern FILE *out;
extern FILE *err;
// The library's traces and error lines: away with them, or with verbose to
// standard error. Standard error's descriptor stays the caller's.
void keepTracesAway(bool verbose);

// The exchange error in words, or nothing for the receiver's own codes.
const char *exchangeErrorText(unsigned int error);

// What a command reports: "name: value" lines, or with --json one object
// on standard output whose keys are the names, lower-case, spaces and
// hyphens as underscores ("running copy": "running_copy"); numbers stay
// numbers, bit fields too (decimal). A command that fails reports
// {"error": TEXT} in JSON and its line on standard error either way.
namespace report {
void useJson(bool json);
[[nodiscard]] bool json();
void text(const char *name, const std::string &value);
void number(const char *name, unsigned long value);
void hex(const char *name, unsigned long value);  // 0x.. in text
void flag(const char *name, bool value, const char *yes, const char *no);
// One line on standard error (the prefix "skribsys: " added), and the
// error of the JSON object.
void error(const std::string &line);
// A list of objects of text values (JSON only: in text, the caller prints).
void rows(const char *name, const std::vector<std::vector<std::pair<std::string, std::string>>> &rows);
// Writes the JSON object, when there is one; at the end of a run.
void finish();
std::string jsonKey(const char *name);
} // namespace report

struct Tool {
    CCommandHandler &handler;
    CPortManager &pm;
    std::vector<std::string> args;

    void print(const char *name, const std::string &value) const { report::text(name, value); }
    void print(const char *name, unsigned long value) const { report::number(name, value); }
    void printHex(const char *name, unsigned long value) const { report::hex(name, value); }
    // Why the last command failed, in one line; the exit status.
    int failed(const char *what) const;
};

// A command: what it checks of its arguments before the receiver is looked
// for (an exit status, or 0 to go on), and what it does with the receiver.
struct Command {
    std::function<int(const std::vector<std::string> &args)> check;
    std::function<int(Tool &)> run;
};
using Commands = std::map<std::string, Command>;

// The command line was not understood: why, then the usage.
int usage(const char *why);
bool parseNumber(const std::string &text, long &value);
// A firmware version as the receiver states it: "7.23".
std::string firmwareText(double version);
std::string hexBytes(const unsigned char *bytes, std::size_t count);

// skribsys list, with serial lines to ask besides the usual ones.
int listReceivers(const std::vector<std::string> &moreLines);
// skribsys firmware inspect FILE: what the file carries; no receiver.
int inspectFirmware(const std::vector<std::string> &args);

// The command groups.
const Commands &receiverCommands();
const Commands &firmwareCommands();
const Commands &bluetoothCommands();
extern const char kUsage[];

} // namespace skribsys::tool
