// The pointer the mouse driver moves and clicks, as one back end reaches it
// (the X server through XTest today). The stroke replay speaks only to this
// interface; main.cpp chooses the back end and decides what a failure ends.
//
// Threads: the driver's event loop only.
#pragma once

#include "desktopmonitors.h"

#include <QList>

#include <string>

namespace skrib::mousedriver {

// Numbered as X numbers its pointer buttons.
enum class PointerButton { Left = 1, Middle = 2, Right = 3 };

class PointerDevice {
public:
    virtual ~PointerDevice() = default;

    // Each is false when the device cannot be reached (no display); the
    // driver then ends with unavailableReason().
    [[nodiscard]] virtual bool moveTo(int x, int y) = 0;
    [[nodiscard]] virtual bool setButton(PointerButton button, bool pressed) = 0;

    // The back end's name, for the pen's diagnostics ("x11", "uinput").
    virtual const char *name() const = 0;

    // One line for the user, naming what is missing.
    virtual std::string unavailableReason() const = 0;
    // Whether the device could be set up at all; else the driver ends at
    // once with unavailableReason().
    virtual bool ready() const { return true; }

    // The desktop's monitors, the primary first, whenever they change: a
    // device whose positions are a monitor's own needs them.
    virtual void setMonitors(const QList<RandrMonitor> &) {}

    // The descriptor that becomes readable when the device's session may
    // have ended (the display connection); -1 when there is none to watch.
    virtual int sessionDescriptor() const { return -1; }
    // Once that descriptor was readable: false when the session has ended
    // for good (the display went and none came back).
    [[nodiscard]] virtual bool sessionGoesOn() { return true; }
};

} // namespace skrib::mousedriver
