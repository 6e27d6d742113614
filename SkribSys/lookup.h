// Finding a receiver: a port manager for the port named, paired with a
// command handler. The caller deletes both with DeleteCommandHandler and
// DeletePortManager.
#pragma once

#include "commandhandler.h"
#include "orlix2_pm.h"
#include "portmanager.h"
#include "skribsys_api.h"

using PORTNUMBER = int;

// "USB" (or "PM_USB"): the first USB receiver; any other text is a serial
// device path or a Bluetooth address, where a receiver must answer
// GetVersion. SKRIBSYS_PORT_FAILED when such a port did not open or no
// receiver answered on it.
[[nodiscard]] SKRIBSYS_API SKRIBSYS_ERROR LookForSkribOnSpecifiedPort(const char *port, CCommandHandler **handler,
                                                                      CPortManager **pm, int);
[[nodiscard]] SKRIBSYS_API SKRIBSYS_ERROR LookForSkribOnSpecifiedPortNumber(const char *, CCommandHandler **,
                                                                            CPortManager **, int);
// The first USB receiver with that product id.
[[nodiscard]] SKRIBSYS_API SKRIBSYS_ERROR LookForSkribWithSpecifiedPID(int pid, const char *, CCommandHandler **handler,
                                                                       CPortManager **pm, int);
// The second family on USB: not driven by this library.
[[nodiscard]] SKRIBSYS_API SKRIBSYS_ERROR LookForOrlixOnSpecifiedPort(PORTNUMBER portNumber, CCommandHandler **handler,
                                                                      COrlix2PortManager **pm);
SKRIBSYS_API void DeleteCommandHandler(CCommandHandler *handler);
SKRIBSYS_API void DeletePortManager(CPortManager *pm);
