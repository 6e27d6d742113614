/*
 * Maps back-end names to factories through a fixed table. The lookup compares names exactly and
 * returns a pointer into the static array, so the pointer stays valid for the program's life.
 */
#include "pointerbackends.h"

#include "uinputpointer.h"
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
    PointerBackend{"uinput", &make<UinputPointer>},
};

} // namespace

std::span<const PointerBackend> pointerBackends()
{
    return kBackends;
}

const PointerBackend *pointerBackend(std::string_view name)
{
    for (const PointerBackend &backend : kBackends)
        if (backend.name == name)
            return &backend;
    return nullptr;
}

std::string_view sessionBackend(const char *sessionType)
{
    // Only "wayland" selects uinput; a null pointer or any other type, such as "tty", selects x11.
    return sessionType && std::string_view(sessionType) == "wayland" ? "uinput" : "x11";
}

} // namespace skrib::mousedriver
