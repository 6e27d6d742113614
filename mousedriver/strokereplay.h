// Replays the stylus's position records as pointer strokes: the pen going
// down moves the pointer there and presses the button its mask stands for,
// moves while down drag, the pressed button's bit clearing during a stroke
// releases it, and the pen going up releases what is pressed without moving
// (the up record's position may lie beside the stroke). Only the button
// that was pressed is ever released, so none stays held whatever the masks
// do. Marker, eraser and calibration records move nothing. Each step is
// written to standard output as "mouse down/drag/up X Y MASK".
//
// Threads: the driver's event loop only.
#pragma once

#include "pointerdevice.h"
#include "protocol.h"

#include <cstdint>
#include <optional>

namespace skrib::mousedriver {

// The pointer events a replay made since it started, for the pen's
// diagnostics.
struct PointerEventCounts {
    std::uint32_t moves = 0, presses = 0, releases = 0;
    int x = 0, y = 0;          // where the last move put the pointer
    std::int64_t timeUs = 0;   // when the last event was made, steady clock

    std::uint64_t total() const { return std::uint64_t(moves) + presses + releases; }
};

class StrokeReplay {
public:
    explicit StrokeReplay(PointerDevice &pointer) : m_pointer(pointer) {}

    // False when the pointer device failed.
    [[nodiscard]] bool replay(const SkribPositionRecord &position);

    // Releases what a stroke cut short holds (the service went away):
    // no button may stay held. False when the pointer device failed.
    [[nodiscard]] bool endStroke();

    const PointerEventCounts &made() const { return m_made; }
    const char *backEnd() const { return m_pointer.name(); }

private:
    bool moveTo(double x, double y);
    bool setButton(PointerButton button, bool pressed);
    bool down(double x, double y, int mask);
    bool drag(double x, double y, int mask);
    bool up(double x, double y, int mask);

    PointerDevice &m_pointer;
    bool m_penIsDown = false;
    int m_heldButtons = 0;  // the mask the stroke holds
    std::optional<PointerButton> m_pressed;
    PointerEventCounts m_made;
};

} // namespace skrib::mousedriver
