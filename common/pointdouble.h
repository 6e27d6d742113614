#pragma once

namespace vantorcore {

// A board point in device units.
struct PointDouble {
    double x = 0.0;
    double y = 0.0;
};

} // namespace vantorcore
