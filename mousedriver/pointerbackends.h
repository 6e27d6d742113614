// The pointer back ends the mouse driver can drive, by name. A new back end
// is one file with its PointerDevice and one row in pointerbackends.cpp.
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

// The first is the default.
std::span<const PointerBackend> pointerBackends();

// Null for a name no back end has.
std::unique_ptr<PointerDevice> createPointerDevice(std::string_view name);

} // namespace skrib::mousedriver
