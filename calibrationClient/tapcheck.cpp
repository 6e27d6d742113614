/*
 * Fits a projective map between two point sets by least squares and uses it to judge each
 * calibration tap by the others. check leaves out each tap in turn, fits the remaining pairs with
 * fitProjective, maps the left-out tap through the result, measures its distance from its target,
 * and weighs that by how far the prediction moves when other targets shift a pixel. fitProjective
 * normalises both sets, builds the normal equations, solves them with solve and undoes the
 * normalisation. misfitAmong then picks at most one tap whose weighed distance stands out.
 */
#include "tapcheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace skrib {

namespace {

constexpr int kUnknowns = 8;  // a projective map with its last entry 1

// Moves points to their centroid and scales them to a mean distance of
// sqrt(2): device units and pixels then weigh alike in the least squares.
struct Normalisation {
    double cx = 0, cy = 0, scale = 1;

    // Fails on points that all coincide (mean distance zero) or give a non-finite spread, so the
    // scale never divides by zero. An empty list makes the centroid NaN and fails here too.
    // Example: (0,0), (2,0), (0,2), (2,2) have centroid (1,1), each lies sqrt(2) from it, so scale
    // is 1.
    static std::optional<Normalisation> of(const std::vector<PlanePoint> &points)
    {
        Normalisation n;
        for (const PlanePoint &p : points) {
            n.cx += p.x;
            n.cy += p.y;
        }
        n.cx /= double(points.size());
        n.cy /= double(points.size());
        double spread = 0;
        for (const PlanePoint &p : points)
            spread += std::hypot(p.x - n.cx, p.y - n.cy);
        spread /= double(points.size());
        if (!(spread > 0) || !std::isfinite(spread))
            return std::nullopt;
        n.scale = std::sqrt(2.0) / spread;
        return n;
    }
    PlanePoint operator()(PlanePoint p) const { return {(p.x - cx) * scale, (p.y - cy) * scale}; }
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

// Solves a x = b in place by elimination with partial pivoting; false when
// the system has no single solution.
bool solve(std::array<std::array<double, kUnknowns + 1>, kUnknowns> &system)
{
    // The threshold for a vanishing pivot is relative to the largest coefficient, so it does not
    // depend on the points' units. An all-zero system gives a zero threshold and fails on the
    // first pivot.
    double largest = 0;
    for (const auto &row : system)
        for (int c = 0; c < kUnknowns; ++c)
            largest = std::max(largest, std::fabs(row[c]));
    const double tiny = largest * 1e-12;
    // Gauss-Jordan: each pivot row clears its column in every other row, above and below, so after
    // the loop the left block is diagonal.
    for (int col = 0; col < kUnknowns; ++col) {
        int pivot = col;
        for (int r = col + 1; r < kUnknowns; ++r)
            if (std::fabs(system[r][col]) > std::fabs(system[pivot][col]))
                pivot = r;
        if (!(std::fabs(system[pivot][col]) > tiny))
            return false;
        std::swap(system[col], system[pivot]);
        for (int r = 0; r < kUnknowns; ++r) {
            if (r == col)
                continue;
            const double factor = system[r][col] / system[col][col];
            for (int c = col; c <= kUnknowns; ++c)
                system[r][c] -= factor * system[col][c];
        }
    }
    // With the left block diagonal, dividing the last column by each diagonal entry leaves the
    // solution there, one unknown per row.
    for (int r = 0; r < kUnknowns; ++r)
        system[r][kUnknowns] /= system[r][r];
    return true;
}

} // namespace

// The homogeneous w divides both coordinates, so h6 and h7 carry the perspective; with both zero
// the map is affine.
PlanePoint TapCheck::Projective::operator()(PlanePoint p) const
{
    const double w = h[6] * p.x + h[7] * p.y + 1.0;
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

std::optional<TapCheck::Projective> TapCheck::fitProjective(const std::vector<PlanePoint> &from,
                                                            const std::vector<PlanePoint> &to)
{
    // Four pairs give eight equations for the eight unknowns; fewer cannot fix the map.
    if (from.size() < 4 || from.size() != to.size())
        return std::nullopt;
    const auto nf = Normalisation::of(from), nt = Normalisation::of(to);
    if (!nf || !nt)
        return std::nullopt;

    // The normal equations of the linearised map: each pair gives
    // u h0 + v h1 + h2 - u x h6 - v x h7 = x, and the same for y.
    std::array<std::array<double, kUnknowns + 1>, kUnknowns> system{};
    for (std::size_t i = 0; i < from.size(); ++i) {
        const PlanePoint s = (*nf)(from[i]), d = (*nt)(to[i]);
        const double rows[2][kUnknowns + 1] = {{s.x, s.y, 1, 0, 0, 0, -s.x * d.x, -s.y * d.x, d.x},
                                               {0, 0, 0, s.x, s.y, 1, -s.x * d.y, -s.y * d.y, d.y}};
        // Adds each equation row's outer product into the system: A^T A builds up in the first
        // eight columns and A^T b in the last, since the right-hand value sits at index eight of
        // each row.
        for (const auto &row : rows)
            for (int r = 0; r < kUnknowns; ++r)
                for (int c = 0; c <= kUnknowns; ++c)
                    system[r][c] += row[r] * row[c];
    }
    if (!solve(system))
        return std::nullopt;

    // Undo the normalisations: H = To^-1 * Hn * From.
    const Matrix3 normalised = {{{system[0][8], system[1][8], system[2][8]},
                                 {system[3][8], system[4][8], system[5][8]},
                                 {system[6][8], system[7][8], 1.0}}};
    // fromScale is the taps' Normalisation as a matrix; toUnscale inverts the targets'
    // Normalisation.
    const Matrix3 fromScale = {{{nf->scale, 0, -nf->scale * nf->cx}, {0, nf->scale, -nf->scale * nf->cy}, {0, 0, 1}}};
    const Matrix3 toUnscale = {{{1 / nt->scale, 0, nt->cx}, {0, 1 / nt->scale, nt->cy}, {0, 0, 1}}};
    const Matrix3 h = multiply(toUnscale, multiply(normalised, fromScale));
    if (!(std::fabs(h[2][2]) > 1e-12))
        return std::nullopt;
    Projective map{};
    for (int i = 0; i < kUnknowns; ++i)
        map.h[i] = h[i / 3][i % 3] / h[2][2];
    return map;
}

// An empty result, with no distances and accuracy 0, comes back when the lists differ in length or
// hold fewer than kMinimumTaps pairs.
TapCheckResult TapCheck::check(const std::vector<PlanePoint> &taps, const std::vector<PlanePoint> &targets)
{
    TapCheckResult result;
    if (taps.size() != targets.size() || int(taps.size()) < kMinimumTaps)
        return result;

    for (std::size_t left = 0; left < taps.size(); ++left) {
        std::vector<PlanePoint> from, to;
        for (std::size_t i = 0; i < taps.size(); ++i)
            if (i != left) {
                from.push_back(taps[i]);
                to.push_back(targets[i]);
            }
        auto predict = [&](const std::vector<PlanePoint> &goals) -> std::optional<PlanePoint> {
            const auto map = fitProjective(from, goals);
            if (!map)
                return std::nullopt;
            return (*map)(taps[left]);
        };
        // A tap whose others give no map keeps an infinite distance and a spread of 1, so its
        // weighed distance is infinite too.
        double distance = std::numeric_limits<double>::infinity(), spread = 1.0;
        if (const auto mapped = predict(to)) {
            distance = std::hypot(mapped->x - targets[left].x, mapped->y - targets[left].y);
            if (std::isnan(distance))
                distance = std::numeric_limits<double>::infinity();
            // How far a pixel of aim on each other target moves this
            // foresight; with the tap's own aim, the spread of its distance.
            double moved = 0;
            for (std::size_t j = 0; j < to.size(); ++j) {
                // Each other target in turn moves one pixel right and the map is refitted; the
                // squared shift of the prediction adds to moved, and a failed refit adds nothing.
                std::vector<PlanePoint> nudged = to;
                nudged[j].x += 1.0;
                if (const auto shifted = predict(nudged))
                    moved += std::pow(shifted->x - mapped->x, 2) + std::pow(shifted->y - mapped->y, 2);
            }
            // The 1 stands for the tap's own pixel of aim. Example: if moved is 3, spread is 2, so
            // a 24 px distance weighs 12.
            spread = std::sqrt(1.0 + moved);
        }
        result.leaveOneOut.push_back(distance);
        result.weighed.push_back(distance / spread);
    }

    result.accuracy = *std::max_element(result.leaveOneOut.begin(), result.leaveOneOut.end());
    if (!std::isfinite(result.accuracy))
        return result;  // the taps give no map to judge them by
    result.misfit = misfitAmong(result.weighed);
    return result;
}

// The median here is the upper middle value of all entries, the worst included. Example:
// 3,4,5,4,25,3,4,5,4 sorts to 3,3,4,4,4,4,5,5,25, giving a middle value of 4; 25 exceeds 10 and 2
// times 4, so index 4 is returned. Among equal worst values, the first one's index is given.
std::optional<int> TapCheck::misfitAmong(const std::vector<double> &weighed, double floor, double ratio)
{
    if (weighed.empty())
        return std::nullopt;
    const auto worst = std::max_element(weighed.begin(), weighed.end());
    std::vector<double> sorted = weighed;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    if (*worst > floor && *worst > ratio * typical)
        return int(worst - weighed.begin());
    return std::nullopt;
}

} // namespace skrib
