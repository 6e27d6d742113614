// How well the calibration maps a real board: the screen is projected onto
// the board by a tilted projector (a homography with a few per cent of
// keystone) through a lens with mild barrel distortion; the user taps the
// nine targets with some noise; every held-out pixel of a dense grid is then
// mapped back from the board. Prints the screen-pixel error of our 9-point
// thin-plate spline beside a 5-point least-squares affine fit and a 4-point
// homography fitted to the same taps.
#include "calibration.h"
#include "calibrationlayout.h"
#include "WML/matrix.h"
#include "simulated_board.h"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace skrib;

namespace {

constexpr int kWidth = 1024, kHeight = 768;

using skrib::bench::Board;
using skrib::bench::Homography;
using skrib::bench::Point;

// Least-squares affine board -> screen through the given pairs.
std::function<Point(Point)> affineFit(const std::vector<Point> &board, const std::vector<Point> &screen)
{
    wml::Matrix a(int(board.size()), 3), bx(int(board.size()), 1), by(int(board.size()), 1);
    for (int i = 0; i < int(board.size()); ++i) {
        a(i, 0) = board[std::size_t(i)].x;
        a(i, 1) = board[std::size_t(i)].y;
        a(i, 2) = 1;
        bx(i, 0) = screen[std::size_t(i)].x;
        by(i, 0) = screen[std::size_t(i)].y;
    }
    wml::Matrix normal = a.transposed() * a;
    normal.invert();
    const wml::Matrix cx = normal * (a.transposed() * bx), cy = normal * (a.transposed() * by);
    return [=](Point p) {
        return Point{cx(0, 0) * p.x + cx(1, 0) * p.y + cx(2, 0), cy(0, 0) * p.x + cy(1, 0) * p.y + cy(2, 0)};
    };
}

struct Errors {
    double mean, p95, max;
};

Errors measure(const Board &board, const std::function<Point(Point)> &toScreen)
{
    std::vector<double> errors;
    for (int y = 0; y < kHeight; y += 8)
        for (int x = 0; x < kWidth; x += 8) {
            const Point mapped = toScreen(board({double(x), double(y)}));
            errors.push_back(std::hypot(mapped.x - x, mapped.y - y));
        }
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors)
        sum += e;
    return {sum / double(errors.size()), errors[errors.size() * 95 / 100], errors.back()};
}

} // namespace

int main()
{
    struct Setup {
        const char *name;
        double keystone;  // top edge shorter by this fraction
        double barrel;
    };
    const Setup setups[] = {{"keystone 3%, barrel 1%", 0.03, 0.01}, {"keystone 5%, barrel 2%", 0.05, 0.02}};

    std::printf("| board | tap noise | method | mean px | p95 px | max px |\n|---|---|---|---|---|---|\n");
    for (const Setup &setup : setups) {
        const Board board = Board::projected(kWidth, kHeight, setup.keystone, 0.0, setup.barrel);

        for (double noise : {0.0, 2.0}) {
            std::mt19937 random(7);
            std::normal_distribution<double> jitter(0.0, noise > 0 ? noise : 1.0);
            std::vector<Point> taps, targets;
            for (int i = 0; i < calibrationLayoutPointCount(kDefaultCalibrationLayout); ++i) {
                int tx = 0, ty = 0;
                calibrationLayoutTarget(kDefaultCalibrationLayout, i, kWidth, kHeight, tx, ty);
                Point tap = board({double(tx), double(ty)});
                if (noise > 0) {
                    tap.x += jitter(random);
                    tap.y += jitter(random);
                }
                taps.push_back(tap);
                targets.push_back({double(tx), double(ty)});
            }

            QTemporaryDir folder;
            QSettings settings(folder.filePath("accuracy.conf"), QSettings::IniFormat);
            Calibration calibration(&settings);
            for (std::size_t i = 0; i < taps.size(); ++i)
                calibration.addPoint(taps[i].x, taps[i].y, targets[i].x, targets[i].y);
            auto spline = [&](Point p) {
                double x = 0, y = 0;
                calibration.map(p.x, p.y, x, y);
                return Point{x, y};
            };
            // Layout 0 runs column by column: corners are 0, 2, 6, 8; centre 4.
            const std::vector<std::size_t> five = {0, 2, 4, 6, 8};
            std::vector<Point> fiveTaps, fiveTargets;
            for (std::size_t i : five) {
                fiveTaps.push_back(taps[i]);
                fiveTargets.push_back(targets[i]);
            }
            const auto affine = affineFit(fiveTaps, fiveTargets);
            const Homography homography = Homography::fromPairs({taps[0], taps[2], taps[6], taps[8]},
                                                                {targets[0], targets[2], targets[6], targets[8]});

            const std::pair<const char *, std::function<Point(Point)>> methods[] = {
                {"thin-plate spline, 9 points", spline},
                {"affine least squares, 5 points", affine},
                {"homography, 4 points", [&](Point p) { return homography(p); }}};
            for (const auto &[name, method] : methods) {
                const Errors e = measure(board, method);
                std::printf("| %s | %.0f | %s | %.2f | %.2f | %.2f |\n", setup.name, noise, name, e.mean, e.p95, e.max);
            }
        }
    }
    return 0;
}
