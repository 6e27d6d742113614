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

std::unique_ptr<PointerDevice> createPointerDevice(std::string_view name)
{
    for (const PointerBackend &backend : kBackends)
        if (backend.name == name)
            return backend.create();
    return nullptr;
}

} // namespace skrib::mousedriver
