/*
 * Turns pen-down samples into taps or strokes: add keeps samples while the pen is down and, on
 * lifting, returns either their per-axis median from medianOf or a stroke, then clears its state
 * for the next pen-down.
 */
#include "tapcollector.h"

#include <algorithm>
#include <cmath>

namespace skrib {

namespace {

// For an even count this is the mean of the two middle values: {1,4,2,3} gives (2+3)/2 = 2.5.
double median(std::vector<double> values)
{
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    if (values.size() % 2)
        return values[middle];
    const double upper = values[middle];
    return (*std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle)) + upper) / 2;
}

} // namespace

PlanePoint medianOf(const std::vector<PlanePoint> &points)
{
    if (points.empty())
        return {};
    std::vector<double> xs, ys;
    for (const PlanePoint &p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    return {median(xs), median(ys)};
}

TapCollector::Result TapCollector::add(double x, double y, bool down)
{
    if (down) {
        // Distance is measured from the first sample, and m_moved stays set until the pen lifts.
        if (!m_samples.empty()
            && std::hypot(x - m_samples.front().x, y - m_samples.front().y) > kStrokeDistance)
            m_moved = true;
        m_samples.push_back({x, y});
        return {};
    }
    if (m_samples.empty())
        return {};  // the pen hovering, or a second up record
    Result result;
    if (m_moved) {
        result.outcome = Outcome::Stroke;
    } else {
        result = {Outcome::Tap, medianOf(m_samples)};
    }
    m_samples.clear();
    m_moved = false;
    return result;
}

} // namespace skrib
