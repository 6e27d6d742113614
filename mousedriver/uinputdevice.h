// The pen as a kernel input device: what the mouse driver's uinput back
// end announces through /dev/uinput, in one place for the back end, its
// tests and its benchmark. A tablet tool (a pen) that touches the screen
// it is mapped to: BTN_TOOL_PEN for proximity, BTN_TOUCH for the tip,
// BTN_STYLUS and BTN_STYLUS2 for its buttons, absolute X and Y with a
// resolution, INPUT_PROP_DIRECT. libinput takes such a device as a tablet
// tool, and a desktop maps it to one monitor; the positions are that
// monitor's own (0 at its left and top edges, kAxisMaximum at its right and
// bottom ones), so the desktop's mapping and the suite's calibration never
// apply twice.
#pragma once

#include <linux/input-event-codes.h>
#include <linux/input.h>

#include <array>
#include <cstdint>

namespace skrib::mousedriver::uinput {

inline constexpr const char *kDevicePath = "/dev/uinput";
inline constexpr const char *kDeviceName = "Skrib Whiteboard Pen";
// Our own numbers on the virtual bus; no USB vendor is claimed.
inline constexpr std::uint16_t kBus = BUS_VIRTUAL;
inline constexpr std::uint16_t kVendor = 0x5342;   // "SB"
inline constexpr std::uint16_t kProduct = 0x5750;  // "WP"
inline constexpr std::uint16_t kVersion = 1;

// Each axis spans the monitor in this many steps; the resolution makes the
// tool's area a plausible 327 x 327 mm, which libinput requires of tablets
// (a tablet without a resolution is refused).
inline constexpr std::int32_t kAxisMaximum = 32767;
inline constexpr std::int32_t kAxisResolution = 100;  // units per millimetre

inline constexpr std::array kEventTypes = {EV_SYN, EV_KEY, EV_ABS};
inline constexpr std::array kKeys = {BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2};
inline constexpr std::array kAxes = {ABS_X, ABS_Y};
inline constexpr std::array kProperties = {INPUT_PROP_DIRECT};

static_assert(kAxisMaximum > 0 && kAxisResolution > 0);

} // namespace skrib::mousedriver::uinput
