/*
 * Keeps the calibration points, writes each one to the settings as it arrives, and fits one spline
 * for screen x and one for screen y when a mapping is first needed. addPoint and clear drop both
 * splines, and fit leaves both set or neither, so map refits after any change. Keys are numbered
 * from the accepted count, and m_highestKeyWritten records how far they reached.
 */
#include "calibration.h"

#include <QRegularExpression>
#include <QSettings>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace skrib {

int recordCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Example: 1919.7 gives 1919, −3.9 gives −3, and 1e12 gives 2147483647.
    return int(std::trunc(std::clamp(value, lowest, highest)));
}

bool Calibration::addPoint(double deviceX, double deviceY, double screenX, double screenY)
{
    // Written before the distance test: the key of a refused point is
    // overwritten by the next accepted one.
    char value[128];
    // %g keeps six significant digits, so 1234567 is stored as 1.23457e+06.
    std::snprintf(value, sizeof value, "%g, %g, %g, %g", deviceX, deviceY, screenX, screenY);
    const int key = int(m_points.size()) + 1;
    const QString name = QStringLiteral("point%1").arg(key), text = QString::fromLatin1(value);
    if (m_settings->value(name).toString() != text)  // a stored calibration loading leaves the file as it is
        m_settings->setValue(name, text);
    m_highestKeyWritten = std::max(m_highestKeyWritten, key);

    for (const CalibrationPoint &point : m_points) {
        // The differences are truncated first, so taps 49.9 apart count as 49; a point is refused
        // only when it is under 50 away in both axes.
        const double dx = std::fabs(std::trunc(point.deviceX - deviceX));
        const double dy = std::fabs(std::trunc(point.deviceY - deviceY));
        if (std::max(dx, dy) < kMinimumDistance)
            return false;
    }
    m_points.append({deviceX, deviceY, screenX, screenY});
    m_splineX.reset();
    m_splineY.reset();
    return true;
}

void Calibration::clear()
{
    m_points.clear();
    m_splineX.reset();
    m_splineY.reset();
    m_highestKeyWritten = 0;
}

bool Calibration::fit()
{
    m_splineX.reset();
    m_splineY.reset();
    if (m_points.size() < 3)
        return false;
    std::vector<wml::ThinPlateSpline::Sample> xs, ys;
    xs.reserve(std::size_t(m_points.size()));
    ys.reserve(std::size_t(m_points.size()));
    for (const CalibrationPoint &p : m_points) {
        xs.push_back({p.deviceX, p.deviceY, p.screenX});
        ys.push_back({p.deviceX, p.deviceY, p.screenY});
    }
    m_splineX.emplace(xs, 0.0);
    m_splineY.emplace(ys, 0.0);
    if (m_splineX->isValid() && m_splineY->isValid())
        return true;
    m_splineX.reset();
    m_splineY.reset();
    return false;
}

bool Calibration::map(double deviceX, double deviceY, double &screenX, double &screenY)
{
    // A failed fit leaves no splines, so every later map tries the fit again.
    if (!m_splineX && !fit())
        return false;
    const double x = (*m_splineX)(deviceX, deviceY);
    const double y = (*m_splineY)(deviceX, deviceY);
    // A board point that is not a finite number, or one so far out that
    // the spline overflows, has no screen point.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    screenX = x;
    screenY = y;
    return true;
}

void Calibration::removeStalePointKeys()
{
    static const QRegularExpression pointKey(QStringLiteral("^point(\\d+)$"));
    for (const QString &key : m_settings->childKeys()) {
        const QRegularExpressionMatch match = pointKey.match(key);
        // Example: after a clear and seven points written, point8 and point9 are removed; keys of
        // other shapes stay.
        if (match.hasMatch() && match.captured(1).toInt() > m_highestKeyWritten)
            m_settings->remove(key);
    }
}

} // namespace skrib
