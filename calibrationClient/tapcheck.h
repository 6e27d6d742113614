// Checks the nine taps of a calibration against each other before they go
// to the service, whose mapping passes exactly through every tap: one tap
// beside its target would bend the mapping around it.
//
// Each tap in turn is left out, a projective map (what a tilted projector
// does to the screen) is fitted to the others by least squares, and the
// left-out tap is mapped through it: its distance from its own target is
// that tap's leave-one-out distance. A corner is foreseen from the others
// less surely than the centre, so each distance is weighed against how far
// a pixel of aim on the other targets moves that foresight. A tap whose
// weighed distance stands far above the others' is one the teacher missed;
// the largest distance is the calibration's accuracy shown at the end. The
// thresholds are measured on simulated boards (bench/calibration_tap_check.cpp):
// no alarm on clean taps through a keystoned, slightly barrel-distorted
// projector; a 30 px slip on any one target caught.
//
// Threads: any; no state.
#pragma once

#include <optional>
#include <vector>

namespace skrib {

struct PlanePoint {
    double x = 0.0, y = 0.0;
};

struct TapCheckResult {
    // Per tap: how far from its target the others' map puts it, in pixels
    // (infinite where the others give no map), and that distance weighed.
    std::vector<double> leaveOneOut;
    std::vector<double> weighed;
    // The tap to do again, when one does not fit.
    std::optional<int> misfit;
    // The largest leave-one-out distance, in pixels.
    double accuracy = 0.0;
};

class TapCheck {
public:
    // A tap is refused only when its weighed distance exceeds both: the
    // floor keeps aim and lens (a clean board stays below 8) from ever
    // counting, the ratio compares it with the typical one of the others.
    static constexpr double kMisfitFloor = 10.0;
    static constexpr double kMisfitRatio = 2.0;
    static constexpr int kMinimumTaps = 6;  // a projective map needs 4; one left out, one spare

    // taps in device units, targets in pixels, pair by pair. Fewer than
    // kMinimumTaps pairs, or taps from which no map follows, give no misfit
    // (the service's own rules judge those).
    static TapCheckResult check(const std::vector<PlanePoint> &taps, const std::vector<PlanePoint> &targets);

    // The decision on finite weighed distances: the tap whose distance
    // exceeds both the floor and ratio times the median, if any.
    static std::optional<int> misfitAmong(const std::vector<double> &weighed, double floor = kMisfitFloor,
                                          double ratio = kMisfitRatio);

    // The projective map through the pairs by least squares; none when the
    // points do not determine one (fewer than four, or all on a line).
    struct Projective {
        double h[8];
        PlanePoint operator()(PlanePoint p) const;
    };
    static std::optional<Projective> fitProjective(const std::vector<PlanePoint> &from,
                                                   const std::vector<PlanePoint> &to);
};

} // namespace skrib
