// The pointer back ends the mouse driver can drive, by name. A new back end
// is one file with its PointerDevice and one row in pointerbackends.cpp;
// the driver drives the first.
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

} // namespace skrib::mousedriver
