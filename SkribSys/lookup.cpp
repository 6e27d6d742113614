#include "lookup.h"

#include "usb_pm.h"

#include <cstdio>
#include <cstring>

namespace {

// A receiver on a serial line answers the probe at once or not at all.
constexpr unsigned int kSerialProbeTimeoutMs = 500;
constexpr unsigned int kOrlixSettleMs = 1000;

bool isUsbPort(const char *port) { return std::strcmp(port, "USB") == 0 || std::strcmp(port, "PM_USB") == 0; }

} // namespace

SKRIBSYS_ERROR LookForSkribOnSpecifiedPort(const char *port, CCommandHandler **handler, CPortManager **pm, int)
{
    SkribTrace("LookForSkribOnSpecifiedPort\n");
    if (!port)
        return SKRIBSYS_NOT_FOUND;
    if (isUsbPort(port)) {
        auto *usb = new CUSB_PM;
        if (usb->InitializeConnection()) {
            *pm = usb;
            *handler = new CCommandHandler(*usb);
            return SKRIBSYS_FOUND;
        }
        delete usb;
        COrlix2PortManager *orlix = nullptr;
        if (LookForOrlixOnSpecifiedPort(0, handler, &orlix) != SKRIBSYS_FOUND) {
            *handler = nullptr;
            *pm = nullptr;
            return SKRIBSYS_NOT_FOUND;
        }
        *pm = orlix;
        Sleep(kOrlixSettleMs);
        CMDHAND_VERSIONstruct version{};
        if ((*handler)->GetVersionOrlix(version))
            return SKRIBSYS_FOUND;
        DeleteCommandHandler(*handler);
        DeletePortManager(*pm);
        *handler = nullptr;
        *pm = nullptr;
        return SKRIBSYS_NOT_FOUND;
    }
    *handler = nullptr;
    *pm = nullptr;
    // Either family may be on a serial line: the classic receivers are the
    // many, so they are asked first. A second-family receiver drops the
    // classic probe's short packet when the line closes.
    for (const bool orlix : {false, true}) {
        CSerial_PM *serial = orlix ? new COrlix2PortManager(port) : new CSerial_PM(port, -1);
        if (!serial->InitializeConnection()) {
            delete serial;
            continue;
        }
        auto *commands = orlix ? new CCommandHandler(*static_cast<COrlix2PortManager *>(serial))
                               : new CCommandHandler(*serial);
        commands->SetReplyTimeout(kSerialProbeTimeoutMs);
        CMDHAND_VERSIONstruct version{};
        if (orlix ? commands->GetVersionOrlix(version) : commands->GetVersion(version)) {
            // Found: its commands get the usual wait. A busy machine or a
            // module dialogue can take longer than the probe, and a reply
            // given up on would come late into the next exchange and spoil it.
            commands->SetReplyTimeout(CCommandHandler::kDefaultReplyTimeoutMs);
            std::printf("found skrib%s\n", orlix ? " (second family)" : "");
            *handler = commands;
            *pm = serial;
            return SKRIBSYS_FOUND;
        }
        DeleteCommandHandler(commands);
        DeletePortManager(serial);
    }
    std::printf("skrib not found\n");
    return SKRIBSYS_PORT_FAILED;
}

SKRIBSYS_ERROR LookForSkribOnSpecifiedPortNumber(const char *, CCommandHandler **, CPortManager **, int)
{
    return SKRIBSYS_NOT_FOUND;
}

SKRIBSYS_ERROR LookForSkribWithSpecifiedPID(int pid, const char *, CCommandHandler **handler, CPortManager **pm, int)
{
    *handler = nullptr;
    *pm = nullptr;
    auto *usb = new CUSB_PM;
    if (!usb->InitializePIDConnection(pid)) {
        delete usb;
        return SKRIBSYS_NOT_FOUND;
    }
    *pm = usb;
    *handler = new CCommandHandler(*usb);
    return SKRIBSYS_FOUND;
}

SKRIBSYS_ERROR LookForOrlixOnSpecifiedPort(PORTNUMBER, CCommandHandler **, COrlix2PortManager **)
{
    SkribTrace("SKRIBSYS_API SKRIBSYS_ERROR LookForOrlixOnSpecifiedPort(PORTNUMBER portNumber, CCommandHandler "
               "**Orlix, COrlix2PortManager **pm)\n");
    return SKRIBSYS_NOT_FOUND;
}

void DeleteCommandHandler(CCommandHandler *handler) { delete handler; }
void DeletePortManager(CPortManager *pm) { delete pm; }
