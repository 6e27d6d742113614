// Turns the stylus's samples on the calibration screen into taps. While the
// pen is down its samples are kept; when it lifts, the tap's position is
// their median (steadier than any one sample, and deaf to a stray one), or,
// when the pen moved more than kStrokeDistance from where it landed, the
// pen-down was a stroke and gives no tap.
//
// Threads: the client's event loop only.
#pragma once

#include "tapcheck.h"

#include <vector>

namespace skrib {

// The median of the x and of the y values; none of an empty list.
PlanePoint medianOf(const std::vector<PlanePoint> &points);

class TapCollector {
public:
    // Device units; a receiver gives several to a pixel, so a hand's tremor
    // stays well inside it and a deliberate stroke well beyond.
    static constexpr double kStrokeDistance = 100.0;

    enum class Outcome { Nothing, Tap, Stroke };
    struct Result {
        Outcome outcome = Outcome::Nothing;
        PlanePoint position;  // of a tap
    };

    // One stylus sample; the pen lifting ends what it started.
    Result add(double x, double y, bool down);

private:
    std::vector<PlanePoint> m_samples;  // of the pen-down under way
    bool m_moved = false;
};

} // namespace skrib
