// Binding the pen's input device to the monitor it is on, where the
// desktop has a setting for it. A Wayland desktop maps an absolute device
// to the whole desktop unless told a monitor; the device's positions are
// the monitor's own, so without the binding the pen lands on the wrong
// monitor. Where the suite can set the binding for the running session it
// does; for the rest it gives the exact line that sets or keeps it.
//
// Threads: any; no state.
#pragma once

#include "desktopmonitors.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace skrib::mousedriver {

struct DesktopBinding {
    QString desktop;     // as the user knows it: "sway", "KDE Plasma", "GNOME"
    QStringList setNow;  // the command that binds it in the running session; empty where there is none
    QString keep;        // what keeps it: a line for the desktop's configuration, or a command to run once
};

// The binding to monitor on the desktop XDG_CURRENT_DESKTOP names (a list
// separated by colons); nothing for a desktop we know no such setting of.
// edid: the monitor's EDID block (GNOME names monitors by it), empty when
// the desktop does not tell it.
std::optional<DesktopBinding> desktopBinding(std::string_view currentDesktop, const RandrMonitor &monitor,
                                             const QByteArray &edid);

// The monitor's EDID block as the kernel read it from the monitor (DRM's
// connector of that name); empty when there is none.
QByteArray connectorEdid(const QString &connector);

// The pen is on monitor now: says so in one line with the binding, and
// sets it where the suite can.
void bindToMonitor(const RandrMonitor &monitor);

} // namespace skrib::mousedriver
