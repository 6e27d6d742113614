#include "calibration.h"

#include <QSettings>

#include <cmath>
#include <cstdio>

namespace skrib {

bool Calibration::addPoint(double deviceX, double deviceY, double screenX, double screenY)
{
    // Written before the distance test: the key of a refused point is
    // overwritten by the next accepted one.
    char value[128];
    std::snprintf(value, sizeof value, "%g, %g, %g, %g", deviceX, deviceY, screenX, screenY);
    m_settings->setValue(QStringLiteral("point%1").arg(m_points.size() + 1), QString::fromLatin1(value));

    for (const CalibrationPoint &point : m_points) {
        const double dx = std::fabs(std::trunc(point.deviceX - deviceX));
        const double dy = std::fabs(std::trunc(point.deviceY - deviceY));
        if (std::max(dx, dy) < kMinimumDistance)
            return false;
    }
    m_points.append({deviceX, deviceY, screenX, screenY});
    return true;
}

void Calibration::clear()
{
    m_points.clear();
}

} // namespace skrib
