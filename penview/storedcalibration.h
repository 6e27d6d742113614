// The calibration the service keeps, as the pen view draws it: each stored
// point's tap on the board and target on the screen, how far the other
// points' map puts it from its target (its leave-one-out error, in
// pixels), and where on the board that map would have wanted the tap.
//
// Threads: any; no state.
#pragma once

#include <QPointF>
#include <QString>

#include <vector>

namespace skrib::penview {

struct StoredCalibrationPoint {
    QPointF board;      // the tap, board units
    QPointF screen;     // the target, pixels
    double leaveOneOut = 0;  // pixels; infinite where the others give no map
    QPointF foreseen;   // board units: where the others' map puts the target
    bool hasForeseen = false;
};

// The service's settings file ("point1" ... "point9": board x, board y,
// screen x, screen y); empty without a calibration.
QString serviceSettingsPath();
std::vector<StoredCalibrationPoint> readStoredCalibration(const QString &settingsPath);

} // namespace skrib::penview
