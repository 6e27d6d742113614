/*
 * Reads up to nine calibration points from the service's settings. Each point gets its
 * leave-one-out error from TapCheck::check over all points read, and, where the other points fit a
 * map, the board position that map predicts for its target.
 */
#include "storedcalibration.h"

#include "tapcheck.h"

#include <QSettings>
#include <QStandardPaths>

namespace skrib::penview {

namespace {
constexpr int kStoredPoints = 9;
}

QString serviceSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/vantor.com/skribstylusdriver.conf");
}

std::vector<StoredCalibrationPoint> readStoredCalibration(const QString &settingsPath)
{
    const QSettings store(settingsPath, QSettings::NativeFormat);
    std::vector<StoredCalibrationPoint> points;
    for (int n = 1; n <= kStoredPoints; ++n) {
        // Read as the service reads it: a list or a text of four numbers.
        const QVariant value = store.value(QStringLiteral("point%1").arg(n));
        const QStringList parts = value.typeId() == QMetaType::QStringList
                                      ? value.toStringList()
                                      : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A missing key gives an empty list, so the first absent or short entry ends the reading,
        // and later points are ignored.
        if (parts.size() < 4)
            break;
        double v[4];
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i)
            v[i] = parts[i].trimmed().toDouble(&ok);
        // One number that does not parse drops that point and all points after it.
        if (!ok)
            break;
        StoredCalibrationPoint point;
        point.board = {v[0], v[1]};
        point.screen = {v[2], v[3]};
        points.push_back(point);
    }
    std::vector<PlanePoint> taps, targets;
    for (const StoredCalibrationPoint &p : points) {
        taps.push_back({p.board.x(), p.board.y()});
        targets.push_back({p.screen.x(), p.screen.y()});
    }
    const TapCheckResult check = TapCheck::check(taps, targets);
    // This is bounded by both sizes: if check gives fewer errors than there are points, the
    // remaining points keep leaveOneOut 0 and no predicted position.
    for (std::size_t i = 0; i < points.size() && i < check.leaveOneOut.size(); ++i) {
        points[i].leaveOneOut = check.leaveOneOut[i];
        // The others' map from the screen to the board, for the arrow.
        std::vector<PlanePoint> from, to;
        // For five points and i = 2, from and to hold points 0, 1, 3 and 4, with targets as the
        // source, so the map runs from the screen to the board.
        for (std::size_t j = 0; j < points.size(); ++j)
            if (j != i) {
                from.push_back(targets[j]);
                to.push_back(taps[j]);
            }
        // When the other points give no map, hasForeseen stays false.
        if (const auto map = TapCheck::fitProjective(from, to)) {
            const PlanePoint foreseen = (*map)(targets[i]);
            points[i].foreseen = {foreseen.x, foreseen.y};
            points[i].hasForeseen = true;
        }
    }
    return points;
}

} // namespace skrib::penview
