// The pointer back ends the mouse driver can drive, by name. A new back end
// is one file with its PointerDevice and one row in pointerbackends.cpp.
// The driver drives the one its --pointer option names, else the one for
// the session type the login manager set (XDG_SESSION_TYPE): uinput in a
// Wayland session, where X11 input reaches only the compatibility server's
// windows, x11 otherwise.
#pragma once

#include "pointerdevice.h"

#include <memory>
#include <span>
#include <string_view>

namespace skrib::mousedriver {

struct PointerBackend {
    std::string_view name;
    std::unique_ptr<PointerDevice> (*create)();
};

std::span<const PointerBackend> pointerBackends();
// The back end of that name, or null.
const PointerBackend *pointerBackend(std::string_view name);
// The back end's name for a session of that type (null: not set).
std::string_view sessionBackend(const char *sessionType);

} // namespace skrib::mousedriver
