// Whether the pen driver service runs for this user. It holds the receiver
// for the pen: opened a second time, a USB receiver loses its kernel HID
// driver (and the pen its packets), a serial line its reader. skribsys
// refuses then, naming the service and how to stop it, rather than asking
// through it: the service's local protocol carries the questions the
// suite's programs need (device information, power-down mode, diagnostics),
// never the receiver's whole command set (flash and serial-number writes).
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace skribsys::tool {

inline constexpr char kServiceProgram[] = "Skrib_Stylus_Driver";
inline constexpr char kServiceUnit[] = "skrib-stylus-driver.service";

// The process id of a process of this user running the service's program
// that holds the receiver on port (as skribsys's --port names it): a serial
// line it has open, for USB a receiver's HID node. A Bluetooth receiver's
// radio module takes one link at a time: a second one is refused by the
// module and leaves the service's alone.
std::optional<pid_t> serviceHolding(const std::string &port);
// The same for one device node (a serial line, a HID or USB node).
std::optional<pid_t> serviceHoldingNode(const std::string &node);

// The refusal's text, one line and the remedy.
std::string serviceHoldsTheReceiver(pid_t service);

} // namespace skribsys::tool
