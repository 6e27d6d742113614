// A thin-plate spline f(x, y) through samples (xi, yi, fi): one screen
// coordinate as a smooth function of the board point. The samples are
// mapped to the unit square first, so the fit does not depend on the
// board's units.
#pragma once

#include <vector>

namespace skrib::wml {

class ThinPlateSpline {
public:
    struct Sample {
        double x, y, f;
    };

    // smoothing 0 interpolates the samples exactly.
    ThinPlateSpline(const std::vector<Sample> &samples, double smoothing = 0.0);

    bool isValid() const { return m_valid; }
    double operator()(double x, double y) const;

    // The kernel K(t) = t² ln t² (0 at t = 0), from t².
    static double kernelOfSquare(double t2);

private:
    bool fit(const std::vector<Sample> &samples, double smoothing);
    double squaredDistance(int i, int j) const;  // between normalised samples

    std::vector<double> m_x, m_y;  // normalised samples
    double m_xMin = 0, m_xMax = 0, m_xScale = 0;
    double m_yMin = 0, m_yMax = 0, m_yScale = 0;
    std::vector<double> m_a;       // kernel weights
    double m_b[3] = {0, 0, 0};     // affine part
    bool m_valid = false;
};

} // namespace skrib::wml
