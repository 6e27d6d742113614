// The X server's pointer: warped to absolute positions and clicked through
// XTest, over one display connection opened at start and kept for the
// driver's life. When the X server goes away the connection is opened
// again; the device fails, and the session counts as ended, only when no
// display comes back within a few seconds.
#pragma once

#include "pointerdevice.h"

#include <memory>

namespace skrib::mousedriver {

class X11Pointer : public PointerDevice {
public:
    X11Pointer();
    ~X11Pointer() override;

    bool moveTo(int x, int y) override;
    bool setButton(PointerButton button, bool pressed) override;
    const char *name() const override { return "x11"; }
    std::string unavailableReason() const override;
    int sessionDescriptor() const override;
    bool sessionGoesOn() override;

private:
    class DisplayConnection;
    std::unique_ptr<DisplayConnection> m_connection;
};

} // namespace skrib::mousedriver
