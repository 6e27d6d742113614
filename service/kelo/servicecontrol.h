// What start-kelo and stop-kelo share: how this user's pen driver service is
// reached, through its systemd user unit when one is installed and the
// user's manager runs, else as the program beside them.
#pragma once

#include <string>
#include <vector>

namespace skrib::kelo {

inline constexpr const char *kServiceProgram = "Skrib_Stylus_Driver";
inline constexpr const char *kServiceUnit = "skrib-stylus-driver.service";

// The outcome of a program run to its end.
struct RunResult {
    bool started = false;  // false: it could not be run at all (reason in error)
    int status = -1;       // its exit status, or -1 when a signal ended it
    std::string error;     // what it wrote on standard error, or why it did not run
};

// Runs a program with arguments (searched on PATH when it has no slash),
// standard output discarded, standard error collected.
RunResult run(const std::vector<std::string> &arguments);

// The folder this program was started from (the suite's program folder).
std::string programFolder();

// True when the user's systemd manager answers and the service's unit is
// installed for it.
bool serviceUnitUsable();

// The one line a failure prints: "PROGRAM: WHAT: WHY", WHY being what the
// failed program said (its last line) or the reason it could not run.
int fail(const char *program, const std::string &what, const RunResult &result);

} // namespace skrib::kelo
