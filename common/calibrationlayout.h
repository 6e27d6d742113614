// Where the calibration targets stand on the screen: four layouts as
// fractions of the screen's width and height. The calibration client shows
// layout 0; the service reads its point count.
#pragma once

namespace skrib {

inline constexpr int kCalibrationLayoutCount = 4;
inline constexpr int kDefaultCalibrationLayout = 0;

// Number of targets of a layout (-1 means layout 0); 0 for an unknown one.
int calibrationLayoutPointCount(int layout);

// The pixel position of target index of a layout on a screen of that size,
// each fraction times the size rounded half away from zero. False for an
// unknown layout or index.
bool calibrationLayoutTarget(int layout, int index, int width, int height, int &x, int &y);

} // namespace skrib
