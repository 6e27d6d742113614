// The calibration points that map board points (device units) to screen
// pixels, and where they are stored.
//
// Threads: main thread.
#pragma once

#include <QList>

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

private:
    QSettings *m_settings;
    QList<CalibrationPoint> m_points;
};

} // namespace skrib
