// Where the calibration's screen points land on today's desktop. A
// calibration is made on one monitor and stores its pixels as desktop
// pixels of that time; when the monitors move, swap sides, change mode or go
// away, the same board point must still land on that monitor. The mouse
// driver tells the service the desktop's monitors; this class decides.
//
// Threads: not thread-safe; the service guards it with its calibration mutex.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace skrib {

struct DesktopMonitor {
    QRect geometry;  // desktop pixels
    bool primary = false;
    QString identity;  // see monitoridentity.h
};

// The monitor a calibration was made on, as the calibration client saw it.
struct CalibratedMonitor {
    QString identity;
    QString name;      // for the user
    QRect geometry;    // desktop pixels at calibration time
    int monitorCount = 0;  // monitors on the desktop at calibration time
};

// A monitor's place from a client's record; nothing unless it could be one
// (X keeps desktop coordinates and sizes in 16 bits).
std::optional<QRect> monitorRect(int x, int y, int width, int height);
// A monitor's place as the settings store it and the traces show it: "x,y,width,height".
QString geometryText(const QRect &geometry);

class MonitorPlacement {
public:
    enum class State {
        AsCalibrated,  // desktop pixels as stored (no monitor known, or none to follow)
        Following,     // the calibration's monitor is on the desktop: points follow it
        Missing,       // its monitor is not on the desktop: the pen is off
    };

    // Nothing: a calibration without a known monitor (an older client's).
    void setCalibratedMonitor(std::optional<CalibratedMonitor> monitor);
    // An empty list: the arrangement is not known (no mouse driver has said).
    void setArrangement(QList<DesktopMonitor> monitors);

    State state() const { return m_state; }
    const std::optional<CalibratedMonitor> &calibratedMonitor() const { return m_calibrated; }
    // The calibration's monitor where it is now (Following only).
    const QRect &currentGeometry() const { return m_current; }

    // A calibrated screen point on today's desktop; false while Missing.
    bool place(double &x, double &y) const;

private:
    void decide();

    std::optional<CalibratedMonitor> m_calibrated;
    QList<DesktopMonitor> m_arrangement;
    State m_state = State::AsCalibrated;
    QRect m_current;
};

} // namespace skrib
