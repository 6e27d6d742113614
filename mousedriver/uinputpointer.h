// The pen as a kernel input device, for Wayland desktops: one virtual
// tablet tool made through /dev/uinput (uinputdevice.h) and removed when the
// driver ends. The pen's tip is the tool touching, its buttons the stylus
// buttons (the middle button BTN_STYLUS, the right one BTN_STYLUS2, pressed
// while the tool hovers, as a pen's side button is); what the desktop makes
// of them is its tablet settings'. Positions are the calibrated monitor's
// own: the monitor that holds the desktop position (the service keeps the
// pen on its calibrated monitor), as the driver's monitor list places it.
//
// When the driver is killed the kernel removes the device with its file
// and releases what it held; when it ends, the driver does so itself.
#pragma once

#include "desktopmonitors.h"
#include "pointerdevice.h"

#include <QList>

#include <array>
#include <initializer_list>
#include <string>

namespace skrib::mousedriver {

class UinputPointer : public PointerDevice {
public:
    explicit UinputPointer(const char *path = nullptr);  // default: /dev/uinput
    ~UinputPointer() override;
    UinputPointer(const UinputPointer &) = delete;
    UinputPointer &operator=(const UinputPointer &) = delete;

    bool moveTo(int x, int y) override;
    bool setButton(PointerButton button, bool pressed) override;
    const char *name() const override { return "uinput"; }
    std::string unavailableReason() const override;
    void setMonitors(const QList<RandrMonitor> &monitors) override;

    bool ready() const override { return m_fd >= 0; }

private:
    bool create(const char *path);
    // Events, then a SYN_REPORT; false when the write failed.
    bool writeFrame(std::initializer_list<std::array<int, 3>> events);
    void fail(const std::string &why);

    int m_fd = -1;
    std::string m_problem;
    QList<RandrMonitor> m_monitors;
    QString m_boundMonitor;  // the monitor the desktop was last told of
    bool m_inProximity = false;
    int m_held = 0;  // buttons held, as a bit a button
};

} // namespace skrib::mousedriver
