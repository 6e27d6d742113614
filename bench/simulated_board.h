// A whiteboard as the calibration meets it, for the calibration benchmarks:
// the screen is projected onto the board by a tilted projector (a homography
// with some keystone) through a lens with mild barrel distortion; board
// units are about eight to a pixel.
#pragma once

#include "WML/matrix.h"

#include <array>
#include <cmath>

namespace skrib::bench {

struct Point {
    double x, y;
};

// A projective map, found from four point pairs.
struct Homography {
    double h[9];
    Point operator()(Point p) const
    {
        const double w = h[6] * p.x + h[7] * p.y + h[8];
        return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
    }
    static Homography fromPairs(const std::array<Point, 4> &from, const std::array<Point, 4> &to)
    {
        wml::Matrix a(8, 8), b(8, 1);
        for (int i = 0; i < 4; ++i) {
            const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
            const double rowU[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y};
            const double rowV[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
            for (int c = 0; c < 8; ++c) {
                a(2 * i, c) = rowU[c];
                a(2 * i + 1, c) = rowV[c];
            }
            b(2 * i, 0) = u;
            b(2 * i + 1, 0) = v;
        }
        a.invert();
        const wml::Matrix s = a * b;
        Homography result{};
        for (int i = 0; i < 8; ++i)
            result.h[i] = s(i, 0);
        result.h[8] = 1;
        return result;
    }
};

// Board = barrel(keystone(screen)).
struct Board {
    Homography projector;
    double barrel;  // relative radial stretch at the board's corner
    Point centre{5000, 3750};
    double radius = 6250;

    Point operator()(Point screen) const
    {
        const Point p = projector(screen);
        const double dx = (p.x - centre.x) / radius, dy = (p.y - centre.y) / radius;
        const double k = 1 + barrel * (dx * dx + dy * dy);
        return {centre.x + (p.x - centre.x) * k, centre.y + (p.y - centre.y) * k};
    }

    // A screen of width x height pixels on the board's 8000 x 6000 area, its
    // top edge shorter by the keystone fraction and its left side shorter by
    // the side keystone fraction (negative: the right side).
    static Board projected(int width, int height, double keystone, double sideKeystone, double barrel)
    {
        const double topInset = 8000 * keystone / 2;
        const double leftInset = 6000 * std::max(sideKeystone, 0.0) / 2;
        const double rightInset = 6000 * std::max(-sideKeystone, 0.0) / 2;
        const std::array<Point, 4> screenCorners = {{{0, 0}, {double(width), 0}, {0, double(height)},
                                                     {double(width), double(height)}}};
        const std::array<Point, 4> boardCorners = {{{1000 + topInset, 750 + leftInset},
                                                    {9000 - topInset, 750 + rightInset},
                                                    {1000, 6750 - leftInset},
                                                    {9000, 6750 - rightInset}}};
        return {Homography::fromPairs(screenCorners, boardCorners), barrel};
    }
};

} // namespace skrib::bench
