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

struct Tool {
    CCommandHandler &handler;
    CPortManager &pm;
    std::vector<std::string> args;

    void print(const char *name, const std::string &value) const;
    void print(const char *name, unsigned long value) const;
    void printHex(const char *name, unsigned long value) const;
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

// The command groups.
const Commands &receiverCommands();
const Commands &firmwareCommands();
const Commands &bluetoothCommands();
extern const char kUsage[];

} // namespace skribsys::tool
