// skribsys: the receiver's command set for administrators and support
// staff, one command a run.
//
//   skribsys [--port PORT] [--verbose] COMMAND [ARGS]
//
// Output: one "name: value" a line, numbers in decimal, bit fields in hex
// with 0x. Exit status 0 on success; 1 when the receiver did not do it (one
// line naming why, on standard error); 2 when there is no receiver on the
// port; 3 when the pen driver service runs and holds the receiver (see
// service_check.h); 64 for a command line that is not understood; 70 when
// the tool itself failed.
#include "lookup.h"
#include "receiver_nodes.h"
#include "service_check.h"
#include "tool.h"

#include <cstdio>
#include <exception>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

using namespace skribsys::tool;

namespace skribsys::tool {

const char kUsage[] =
    "usage: skribsys [--port PORT] [--json] [--verbose] COMMAND [ARGS]\n"
    "\n"
    "PORT is USB (the default: the first USB receiver), a serial device path\n"
    "(/dev/ttyUSB0) or a Bluetooth address (00:11:22:33:44:55).\n"
    "\n"
    "commands:\n"
    "  list [LINE...]             every receiver this machine can reach (USB, serial lines,\n"
    "                             and the serial LINEs named), and why one cannot be used\n"
    "  version                    firmware version and running copy\n"
    "  serial                     serial number\n"
    "  info                       device information and capability level\n"
    "  power-down [on|off]        read or set the power-down mode\n"
    "  led MODE                   set the LED colour mode\n"
    "  spacing                    receiver spacing\n"
    "  gain [ON FIRST SECOND]     read or set the gain control\n"
    "  status                     the last status of the receiver\n"
    "  user-data read FILE        save the receiver's user data to FILE\n"
    "  user-data write FILE       store FILE as the receiver's user data\n"
    "  calibration-tables         the calibration tables the receiver holds\n"
    "  heartbeat                  tell the receiver the host is there\n"
    "  firmware info [--yes]      running copy, version, flash information of the other copy;\n"
    "                             with --yes the running copy's too (the receiver restarts twice)\n"
    "  firmware inspect FILE      what a firmware file carries (family, version, sizes);\n"
    "                             no receiver needed\n"
    "  firmware update FILE [--steps LIST] [--yes]\n"
    "                             write the firmware file to the receiver (LIST: the steps,\n"
    "                             comma-separated; default 10: update both copies); it shows\n"
    "                             the file beside the receiver and asks first, on a terminal\n"
    "                             (--yes: no question, for scripts)\n"
    "  bt name [NAME]             the Bluetooth module's name, read or set\n"
    "  bt pin PIN                 set its PIN code\n"
    "  bt discoverable [on|off]   read or set whether it can be found\n"
    "  bt connectable [on|off]    read or set whether it takes connections\n"
    "  bt security [MODE]         read or set its security mode (0 to 3)\n"
    "  bt address                 its Bluetooth address\n"
    "  bt reboot                  restart it\n"
    "\n"
    "--json prints one JSON object instead of the lines: the names as keys, lower-case,\n"
    "spaces and hyphens as underscores; numbers as numbers; a failure as \"error\".\n"
    "--verbose shows the library's traces on standard error.\n"
    "While the pen driver service runs, it holds the receiver: stop it first.\n"
    "\n"
    "exit status: 0 done, 1 the receiver did not do it, 2 no receiver, 3 the pen driver\n"
    "service holds the receiver, 64 usage, 70 the tool itself failed\n";

} // namespace skribsys::tool

namespace {

// The command's function, from whichever group has it.
const Command *findCommand(const std::string &name)
{
    for (const Commands *group : {&receiverCommands(), &firmwareCommands(), &bluetoothCommands()})
        if (const auto found = group->find(name); found != group->end())
            return &found->second;
    return nullptr;
}

// A receiver that is there but cannot be opened is named with why, and the
// remedy; "no receiver" only when there is none.
std::string whyNoReceiver(const std::string &port)
{
    if (strcasecmp(port.c_str(), "USB") != 0) {
        const std::string problem = accessProblem(nodeAccess(port), true);
        return problem.empty() || access(port.c_str(), F_OK) != 0 ? "no receiver on " + port : problem;
    }
    for (const UsbReceiver &receiver : usbReceivers())
        if (const std::string problem = accessProblem(receiver.usbNode, false); !problem.empty())
            return problem;
    return "no receiver on " + port;
}

} // namespace

// A sanitizer's report ends the tool as an internal failure, not with 1,
// which says the receiver did not do something.
extern "C" const char *__asan_default_options() { return "exitcode=70"; }
extern "C" const char *__ubsan_default_options() { return "exitcode=70"; }
extern "C" const char *__tsan_default_options() { return "exitcode=70"; }
static_assert(kExitInternal == 70);

namespace {

int run(int argc, char **argv)
{
    std::string port = "USB";
    bool verbose = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--verbose") {
            verbose = true;
        } else if (option == "--json") {
            report::useJson(true);
        } else if (option == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (i >= argc)
        return usage("no command");
    if (std::string(argv[i]) == "list") {
        keepTracesAway(verbose);
        return listReceivers(std::vector<std::string>(argv + i + 1, argv + argc));
    }
    if (std::string(argv[i]) == "firmware" && i + 1 < argc && std::string(argv[i + 1]) == "inspect")
        return inspectFirmware(std::vector<std::string>(argv + i + 2, argv + argc));
    const Command *command = findCommand(argv[i]);
    if (!command)
        return usage((std::string("unknown command ") + argv[i]).c_str());
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    if (command->check)
        if (const int status = command->check(args); status != 0)
            return status;

    if (const auto service = serviceHolding(port)) {
        report::error(serviceHoldsTheReceiver(*service));
        return kExitServiceHoldsReceiver;
    }
    keepTracesAway(verbose);
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    const SKRIBSYS_ERROR found = LookForSkribOnSpecifiedPort(port.c_str(), &handler, &pm, 0);
    if (found != SKRIBSYS_FOUND) {
        report::error(whyNoReceiver(port));
        return kExitNoReceiver;
    }
    Tool tool{*handler, *pm, args};
    const int status = command->run(tool);
    DeleteCommandHandler(handler);
    DeletePortManager(pm);
    std::fflush(out);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const int status = run(argc, argv);
        report::finish();
        std::fflush(out);
        return status;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "skribsys: internal error: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "skribsys: internal error\n");
    }
    return kExitInternal;
}
