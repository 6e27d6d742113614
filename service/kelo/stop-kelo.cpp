// stop-kelo: stops this user's pen driver service. Through its systemd user
// unit when the unit runs it; otherwise by asking the running service to end
// ("Skrib_Stylus_Driver -terminate", the program beside this one). Silent on
// success; on failure one line on standard error and exit status 1.
#include "servicecontrol.h"

using namespace skrib::kelo;

int main()
{
    if (serviceUnitUsable()) {
        const RunResult active = run({"systemctl", "--user", "--quiet", "is-active", kServiceUnit});
        if (active.started && active.status == 0) {
            const RunResult stopped = run({"systemctl", "--user", "stop", kServiceUnit});
            return stopped.started && stopped.status == 0
                ? 0
                : fail("stop-kelo", std::string("cannot stop ") + kServiceUnit, stopped);
        }
    }
    const std::string program = programFolder() + "/" + kServiceProgram;
    const RunResult stopped = run({program, "-terminate"});
    return stopped.started && stopped.status == 0 ? 0 : fail("stop-kelo", "cannot stop the service", stopped);
}
