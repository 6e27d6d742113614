// The mapping from board points (device units) to screen pixels: the
// calibration points, a thin-plate spline per screen coordinate fitted to
// them, and where the points are stored.
//
// Threads: not thread-safe; the service guards it with its calibration mutex.
#pragma once

#include "WML/thinplatespline.h"

#include <QList>

#include <optional>

class QSettings;

namespace skrib {

struct CalibrationPoint {
    double deviceX, deviceY, screenX, screenY;
};

class Calibration {
public:
    // Two taps closer than this in both axes are one target tapped twice.
    static constexpr double kMinimumDistance = 50.0;

    explicit Calibration(QSettings *settings) : m_settings(settings) {}

    // Stores the point as "point<n>" and keeps it unless it lies within the
    // minimum distance of an earlier one.
    bool addPoint(double deviceX, double deviceY, double screenX, double screenY);
    void clear();
    const QList<CalibrationPoint> &points() const { return m_points; }

    bool fit();
    // Fits first when needed; false (outputs untouched) when the points give
    // no mapping, or it gives no finite screen point for this board point.
    bool map(double deviceX, double deviceY, double &screenX, double &screenY);

    // Removes stored "point<n>" keys above the ones written since the last
    // clear(), so a later start does not load points of an older calibration.
    void removeStalePointKeys();

private:
    QSettings *m_settings;
    QList<CalibrationPoint> m_points;
    std::optional<wml::ThinPlateSpline> m_splineX;
    std::optional<wml::ThinPlateSpline> m_splineY;
    int m_highestKeyWritten = 0;
};

// A mapped coordinate as it goes into a record: truncated toward zero and
// held to the int32 range (NaN as 0).
int recordCoordinate(double value);

} // namespace skrib
