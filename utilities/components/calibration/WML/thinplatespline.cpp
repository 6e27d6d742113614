/*
 * Fits the spline by solving its bordered system in two stages. With A the kernel matrix
 * (smoothing on the diagonal) and B the affine basis [1, u, v], it takes b = (BᵀA⁻¹B)⁻¹BᵀA⁻¹f,
 * then a = A⁻¹(f − Bb). Evaluation maps the point with the fit's own minima and scales and adds
 * each kernel term to the affine part. A failed fit leaves whatever it had already stored; isValid
 * is the only sign of the failure.
 */
#include "thinplatespline.h"

#include "matrix.h"

#include <algorithm>
#include <cmath>

namespace skrib::wml {

// K needs only t², so the distances are never square-rooted.
double ThinPlateSpline::kernelOfSquare(double t2)
{
    // A t² of 0 or less gives 0, the kernel's limit, so coincident points never reach log 0; t² =
    // 1 also gives 0.
    return t2 > 0.0 ? t2 * std::log(t2) : 0.0;
}

double ThinPlateSpline::squaredDistance(int i, int j) const
{
    const double dx = m_x[std::size_t(i)] - m_x[std::size_t(j)];
    const double dy = m_y[std::size_t(i)] - m_y[std::size_t(j)];
    return dx * dx + dy * dy;
}

ThinPlateSpline::ThinPlateSpline(const std::vector<Sample> &samples, double smoothing)
{
    m_valid = fit(samples, smoothing);
}

bool ThinPlateSpline::fit(const std::vector<Sample> &samples, double smoothing)
{
    const int n = int(samples.size());
    // The affine part alone has three unknowns.
    if (n < 3)
        return false;
    // One sample that is not a finite number would make every value NaN.
    for (const Sample &s : samples)
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.f))
            return false;

    const auto [xMin, xMax] = std::minmax_element(samples.begin(), samples.end(),
                                                  [](const Sample &a, const Sample &b) { return a.x < b.x; });
    const auto [yMin, yMax] = std::minmax_element(samples.begin(), samples.end(),
                                                  [](const Sample &a, const Sample &b) { return a.y < b.y; });
    m_xMin = xMin->x;
    m_xMax = xMax->x;
    m_yMin = yMin->y;
    m_yMax = yMax->y;
    // Example: x from 100 to 900 gives a scale of 1/800, so x = 500 becomes 0.5; samples that all
    // lie on one vertical or horizontal line fail here.
    if (!(m_xMax > m_xMin) || !(m_yMax > m_yMin))
        return false;
    m_xScale = 1.0 / (m_xMax - m_xMin);
    m_yScale = 1.0 / (m_yMax - m_yMin);

    m_x.resize(std::size_t(n));
    m_y.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        m_x[std::size_t(i)] = (samples[std::size_t(i)].x - m_xMin) * m_xScale;
        m_y[std::size_t(i)] = (samples[std::size_t(i)].y - m_yMin) * m_yScale;
    }

    Matrix A(n, n), B(n, 3), f(n, 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            A(i, j) = i == j ? smoothing : kernelOfSquare(squaredDistance(i, j));
        B(i, 0) = 1.0;
        B(i, 1) = m_x[std::size_t(i)];
        B(i, 2) = m_y[std::size_t(i)];
        f(i, 0) = samples[std::size_t(i)].f;
    }
    // With smoothing 0, two samples at the same normalised point give two equal rows, so A is
    // singular.
    if (!A.invert())
        return false;
    const Matrix P = B.transposed() * A;  // A now holds A⁻¹
    Matrix Q = P * B;
    if (!Q.invert())
        return false;
    const Matrix b = Q * (P * f);
    Matrix r = f;
    const Matrix affine = B * b;
    for (int i = 0; i < n; ++i)
        r(i, 0) -= affine(i, 0);
    const Matrix a = A * r;

    m_a.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        m_a[std::size_t(i)] = a(i, 0);
    for (int k = 0; k < 3; ++k)
        m_b[k] = b(k, 0);
    // Samples nearly in a line, or of extreme values, can overflow the solution.
    const auto finite = [](double value) { return std::isfinite(value); };
    return std::all_of(m_a.begin(), m_a.end(), finite) && std::all_of(m_b, m_b + 3, finite);
}

double ThinPlateSpline::operator()(double x, double y) const
{
    // Points outside the samples' range fall outside the unit square and are extrapolated.
    const double u = (x - m_xMin) * m_xScale;
    const double v = (y - m_yMin) * m_yScale;
    double result = m_b[0] + m_b[1] * u + m_b[2] * v;
    for (std::size_t i = 0; i < m_a.size(); ++i)
        result += m_a[i] * kernelOfSquare((u - m_x[i]) * (u - m_x[i]) + (v - m_y[i]) * (v - m_y[i]));
    return result;
}

} // namespace skrib::wml
