#include "pointerbackends.h"

#include "x11pointer.h"

#include <array>

namespace skrib::mousedriver {

namespace {

template <class Device>
std::unique_ptr<PointerDevice> make()
{
    return std::make_unique<Device>();
}

constexpr std::array kBackends = {
    PointerBackend{"x11", &make<X11Pointer>},
};

} // namespace

std::span<const PointerBackend> pointerBackends()
{
    return kBackends;
}

} // namespace skrib::mousedriver
