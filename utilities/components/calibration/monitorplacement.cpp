#include "monitorplacement.h"

#include <algorithm>
#include <utility>

namespace skrib {

std::optional<QRect> monitorRect(int x, int y, int width, int height)
{
    constexpr int kLargest = 32767;
    const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!within(x, -kLargest, kLargest) || !within(y, -kLargest, kLargest) || !within(width, 1, kLargest)
        || !within(height, 1, kLargest))
        return std::nullopt;
    return QRect(x, y, width, height);
}

QString geometryText(const QRect &geometry)
{
    return QStringLiteral("%1,%2,%3,%4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width()).arg(geometry.height());
}

void MonitorPlacement::setCalibratedMonitor(std::optional<CalibratedMonitor> monitor)
{
    m_calibrated = std::move(monitor);
    decide();
}

void MonitorPlacement::setArrangement(QList<DesktopMonitor> monitors)
{
    m_arrangement = std::move(monitors);
    decide();
}

void MonitorPlacement::decide()
{
    m_current = {};
    if (!m_calibrated || m_calibrated->identity.isEmpty() || !m_calibrated->geometry.isValid()
        || m_arrangement.isEmpty()) {
        m_state = State::AsCalibrated;
        return;
    }
    for (const DesktopMonitor &monitor : std::as_const(m_arrangement)) {
        if (monitor.identity == m_calibrated->identity && monitor.geometry.isValid()) {
            m_current = monitor.geometry;
            m_state = State::Following;
            return;
        }
    }
    // A desktop of one monitor calibrated on a desktop of one monitor is
    // the same screen under another name (a projector exchanged, an output
    // renamed by a new driver): it keeps working as it always did.
    if (m_arrangement.size() == 1 && m_calibrated->monitorCount == 1) {
        m_state = State::AsCalibrated;
        return;
    }
    m_state = State::Missing;
}

bool MonitorPlacement::place(double &x, double &y) const
{
    switch (m_state) {
    case State::AsCalibrated:
        return true;
    case State::Missing:
        return false;
    case State::Following:
        break;
    }
    const QRect &from = m_calibrated->geometry;
    const double scaleX = double(m_current.width()) / from.width();
    const double scaleY = double(m_current.height()) / from.height();
    // Held to the monitor: a point just beyond the calibrated area's edge
    // must not click on the monitor beside it.
    x = std::clamp(m_current.x() + (x - from.x()) * scaleX, double(m_current.left()), double(m_current.right()));
    y = std::clamp(m_current.y() + (y - from.y()) * scaleY, double(m_current.top()), double(m_current.bottom()));
    return true;
}

} // namespace skrib
