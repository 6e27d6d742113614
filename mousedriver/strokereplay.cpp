#include "strokereplay.h"

#include "steadyclock.h"

#include <QDebug>
#include <QLoggingCategory>

#include <cstdio>

namespace skrib::mousedriver {

namespace {
// Each pointer action, on standard output: a trace, off unless asked for.
Q_LOGGING_CATEGORY(strokeTraces, "skrib.mousedriver.strokes")

void trace(const char *action, double x, double y, int mask)
{
    if (strokeTraces().isDebugEnabled())
        std::printf("mouse %s %f %f %d\n", action, x, y, mask);
}

constexpr std::int32_t kPenStateDown = 0;  // pen down or moving while down
constexpr std::int32_t kPenStateUp = 1;

int maskOf(PointerButton button)
{
    switch (button) {
    case PointerButton::Left: return SKRIB_BUTTON_LEFT;
    case PointerButton::Middle: return SKRIB_BUTTON_MIDDLE;
    case PointerButton::Right: return SKRIB_BUTTON_RIGHT;
    }
    return 0;
}

// The button a position record's mask stands for (first match: right,
// middle, left), or none.
std::optional<PointerButton> pointerButtonForMask(int mask)
{
    if (mask & SKRIB_BUTTON_RIGHT)
        return PointerButton::Right;
    if (mask & SKRIB_BUTTON_MIDDLE)
        return PointerButton::Middle;
    if (mask & SKRIB_BUTTON_LEFT)
        return PointerButton::Left;
    return std::nullopt;
}
} // namespace

bool StrokeReplay::replay(const SkribPositionRecord &position)
{
    if (position.toolCode != kToolStylus || position.calibrating != 0)
        return true;
    const double x = position.x, y = position.y;
    const int mask = position.buttonMask;

    if (position.released == kPenStateDown) {
        qCDebug(strokeTraces) << "SKRIB_PEN_DOWN";
        if (!m_penIsDown) {
            m_penIsDown = true;
            m_heldButtons = mask;
            return down(x, y, mask);
        }
        if (mask != m_heldButtons) {
            for (int bit : {SKRIB_BUTTON_LEFT, SKRIB_BUTTON_RIGHT, SKRIB_BUTTON_MIDDLE})
                if ((m_heldButtons & bit) && !(mask & bit) && !up(x, y, bit))
                    return false;
            m_heldButtons = mask;
        }
        return drag(x, y, mask);
    }
    if (position.released == kPenStateUp) {
        qCDebug(strokeTraces) << "SKRIB_PEN_UP";
        const int held = m_heldButtons;
        m_heldButtons = 0;
        m_penIsDown = false;
        return up(x, y, held);
    }
    return true;
}

bool StrokeReplay::endStroke()
{
    const bool heldAny = m_penIsDown && m_heldButtons;
    const int held = m_heldButtons;
    m_penIsDown = false;
    m_heldButtons = 0;
    return !heldAny || up(0, 0, held);
}

// The device's own calls, counted.
bool StrokeReplay::moveTo(double x, double y)
{
    if (!m_pointer.moveTo(int(x), int(y)))
        return false;
    ++m_made.moves;
    m_made.x = int(x);
    m_made.y = int(y);
    m_made.timeUs = steadyNowUs();
    return true;
}

bool StrokeReplay::setButton(PointerButton button, bool pressed)
{
    if (!m_pointer.setButton(button, pressed))
        return false;
    ++(pressed ? m_made.presses : m_made.releases);
    m_made.timeUs = steadyNowUs();
    return true;
}

bool StrokeReplay::down(double x, double y, int mask)
{
    trace("down", x, y, mask);
    if (!moveTo(x, y))
        return false;
    m_pressed = pointerButtonForMask(mask);
    return !m_pressed || setButton(*m_pressed, true);
}

bool StrokeReplay::drag(double x, double y, int mask)
{
    trace("drag", x, y, mask);
    return moveTo(x, y);
}

// Releases the pressed button when the mask stands for it: a mask that
// grew during the stroke (left, then left and right) stands for another
// button than the one pressed, which must not stay held.
bool StrokeReplay::up(double x, double y, int mask)
{
    trace("up", x, y, mask);
    if (!m_pressed || !(mask & maskOf(*m_pressed)))
        return true;
    const PointerButton pressed = *m_pressed;
    m_pressed.reset();
    return setButton(pressed, false);
}

} // namespace skrib::mousedriver
