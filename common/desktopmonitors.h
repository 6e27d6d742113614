// The desktop's monitors as the X server's RandR extension lists them: where
// each one is, whether it is the primary one, and what it is known by (its
// EDID, else its name) so that a calibration finds it again after the
// monitors were re-arranged.
//
// Threads: whichever thread owns the display connection.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

typedef struct _XDisplay Display;

namespace skrib {

struct RandrMonitor {
    QRect geometry;  // desktop pixels
    bool primary = false;
    QString name;      // the monitor's RandR name ("HDMI-1")
    QString identity;  // monitorIdentity(): "EDID DEL A0B1 12345", else "name HDMI-1"
    QString label;     // for the user: the EDID's monitor name, else the RandR name

    bool operator==(const RandrMonitor &) const = default;
};

// The active monitors, the primary first; empty when the server has no
// RandR 1.5 (the arrangement is then not known).
QList<RandrMonitor> readRandrMonitors(Display *display);

} // namespace skrib
