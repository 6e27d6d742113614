// start-kelo: starts this user's pen driver service and returns at once.
// Through the service's systemd user unit when it is installed and the
// user's manager runs; otherwise the service program beside this one, which
// puts itself in the background. Silent on success; on failure one line on
// standard error and exit status 1.
#include "servicecontrol.h"

using namespace skrib::kelo;

int main()
{
    if (serviceUnitUsable()) {
        const RunResult started = run({"systemctl", "--user", "start", kServiceUnit});
        return started.started && started.status == 0
            ? 0
            : fail("start-kelo", std::string("cannot start ") + kServiceUnit, started);
    }
    const std::string program = programFolder() + "/" + kServiceProgram;
    const RunResult started = run({program});
    return started.started && started.status == 0 ? 0 : fail("start-kelo", "cannot start " + program, started);
}
