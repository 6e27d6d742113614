// The calibration client's check of the nine taps, on simulated boards: for
// each of 200 seeds a board seen through a projector with random keystone
// (up to 6 % top, 3 % side) and barrel distortion (up to 2 %), the teacher's
// aim off by 1.5 px and the receiver's samples by 8 board units (about a
// pixel). Prints the false-alarm rate on clean calibrations and the
// detection rate of a 30 px slip on one random target, for the chosen
// thresholds and their neighbours; then the mapping error when a tap's
// position is its first sample, the mean or the median of its samples.
#include "calibration.h"
#include "calibrationlayout.h"
#include "protocol.h"
#include "simulated_board.h"
#include "tapcheck.h"
#include "tapcollector.h"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

using namespace skrib;
using skrib::bench::Board;
using skrib::bench::Point;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSeeds = 200;
constexpr double kAimNoisePixels = 1.5;
constexpr double kSampleNoiseUnits = 8.0;
constexpr double kStrayUnits = 80.0;  // a sample the receiver got wrong
constexpr double kSlipPixels = 30.0;
constexpr int kSamplesPerTap = 8;  // a tap held 80 ms at 100 samples a second

std::vector<PlanePoint> targets()
{
    std::vector<PlanePoint> result;
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        int x = 0, y = 0;
        calibrationLayoutTarget(kDefaultCalibrationLayout, i, kWidth, kHeight, x, y);
        result.push_back({double(x), double(y)});
    }
    return result;
}

Board randomBoard(std::mt19937 &random)
{
    std::uniform_real_distribution<double> keystone(0.0, 0.06), side(-0.03, 0.03), barrel(0.0, 0.02);
    const double k = keystone(random), s = side(random), b = barrel(random);
    return Board::projected(kWidth, kHeight, k, s, b);
}

// The board positions of one tap's samples: where the teacher aimed (the
// target, moved by the slip), each sample with the receiver's noise.
// With strayChance, one sample of the tap lies kStrayUnits off.
std::vector<Point> tapSamples(const Board &board, PlanePoint target, Point slip, std::mt19937 &random,
                              double strayChance = 0.0)
{
    std::normal_distribution<double> aim(0.0, kAimNoisePixels), sample(0.0, kSampleNoiseUnits);
    const Point aimed = board({target.x + slip.x + aim(random), target.y + slip.y + aim(random)});
    std::vector<Point> samples;
    for (int i = 0; i < kSamplesPerTap; ++i)
        samples.push_back({aimed.x + sample(random), aimed.y + sample(random)});
    if (std::uniform_real_distribution<double>(0, 1)(random) < strayChance) {
        Point &stray = samples[std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random)];
        stray.x += kStrayUnits;
    }
    return samples;
}

PlanePoint mean(const std::vector<Point> &samples)
{
    PlanePoint m;
    for (const Point &p : samples) {
        m.x += p.x;
        m.y += p.y;
    }
    return {m.x / double(samples.size()), m.y / double(samples.size())};
}

struct Trial {
    std::vector<double> weighed;
    double accuracy;
    int slipped = -1;  // the target the slip moved, -1 for a clean calibration
};

double mappingError(const Board &board, const std::vector<PlanePoint> &taps, const std::vector<PlanePoint> &screen)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath("check.conf"), QSettings::IniFormat);
    Calibration calibration(&settings);
    for (std::size_t i = 0; i < taps.size(); ++i)
        calibration.addPoint(taps[i].x, taps[i].y, screen[i].x, screen[i].y);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < kHeight; y += 16)
        for (int x = 0; x < kWidth; x += 16) {
            const Point b = board({double(x), double(y)});
            double mx = 0, my = 0;
            if (!calibration.map(b.x, b.y, mx, my))
                return NAN;
            sum += std::hypot(mx - x, my - y);
            ++count;
        }
    return sum / count;
}

} // namespace

int main()
{
    const std::vector<PlanePoint> screen = targets();

    std::vector<Trial> clean, slipped;
    double cleanBefore = 0, slippedBefore = 0, retapped = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::mt19937 random{std::uint32_t(seed)};
        const Board board = randomBoard(random);
        std::vector<PlanePoint> taps;
        for (const PlanePoint &target : screen)
            taps.push_back(mean(tapSamples(board, target, {0, 0}, random)));
        const TapCheckResult cleanResult = TapCheck::check(taps, screen);
        clean.push_back({cleanResult.weighed, cleanResult.accuracy, -1});
        cleanBefore += mappingError(board, taps, screen);

        const int target = std::uniform_int_distribution<int>(0, kCalibrationPointCount - 1)(random);
        const double angle = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
        std::vector<PlanePoint> slippedTaps = taps;
        slippedTaps[std::size_t(target)] = mean(tapSamples(
            board, screen[std::size_t(target)], {kSlipPixels * std::cos(angle), kSlipPixels * std::sin(angle)}, random));
        const TapCheckResult result = TapCheck::check(slippedTaps, screen);
        slipped.push_back({result.weighed, result.accuracy, target});
        slippedBefore += mappingError(board, slippedTaps, screen);
        // The client asks for the flagged target again; the new tap is clean.
        if (result.misfit)
            slippedTaps[std::size_t(*result.misfit)] = mean(tapSamples(board, screen[std::size_t(*result.misfit)], {0, 0}, random));
        retapped += mappingError(board, slippedTaps, screen);
    }

    std::printf("Tap check, %d simulated boards (keystone up to 6 %% and 3 %%, barrel up to 2 %%, aim %.1f px, "
                "samples %.0f units), slip %.0f px:\n\n",
                kSeeds, kAimNoisePixels, kSampleNoiseUnits, kSlipPixels);
    std::printf("| floor | ratio | false alarms (clean) | slip caught (right target) | slip missed | wrong target |\n"
                "|---|---|---|---|---|---|\n");
    for (double floor : {6.0, 8.0, TapCheck::kMisfitFloor, 12.0})
        for (double ratio : {1.5, TapCheck::kMisfitRatio, 3.0}) {
            int alarms = 0, caught = 0, missed = 0, wrong = 0;
            for (const Trial &t : clean)
                alarms += TapCheck::misfitAmong(t.weighed, floor, ratio).has_value();
            for (const Trial &t : slipped) {
                const auto flagged = TapCheck::misfitAmong(t.weighed, floor, ratio);
                caught += flagged == t.slipped;
                missed += !flagged;
                wrong += flagged && *flagged != t.slipped;
            }
            const bool chosen = floor == TapCheck::kMisfitFloor && ratio == TapCheck::kMisfitRatio;
            std::printf("| %s%.0f%s | %.1f | %d/%d | %d/%d | %d | %d |\n", chosen ? "**" : "", floor, chosen ? "**" : "",
                        ratio, alarms, kSeeds, caught, kSeeds, missed, wrong);
        }

    auto spread = [](const char *what, const std::vector<Trial> &trials, auto value) {
        std::vector<double> values;
        for (const Trial &t : trials)
            values.push_back(value(t));
        std::sort(values.begin(), values.end());
        std::printf("%s: median %.1f, 1st percentile %.1f, 99th percentile %.1f, max %.1f\n", what,
                    values[values.size() / 2], values[values.size() / 100], values[values.size() * 99 / 100],
                    values.back());
    };
    std::printf("\n");
    spread("Largest weighed distance, clean", clean,
           [](const Trial &t) { return *std::max_element(t.weighed.begin(), t.weighed.end()); });
    spread("Weighed distance of the slipped tap", slipped,
           [](const Trial &t) { return t.weighed[std::size_t(t.slipped)]; });
    spread("Accuracy shown for a clean calibration (largest leave-one-out distance, px)", clean,
           [](const Trial &t) { return t.accuracy; });
    std::printf("\nMean mapping error over the screen: clean %.2f px, one tap slipped %.2f px, "
                "after the check and the new tap %.2f px\n",
                cleanBefore / kSeeds, slippedBefore / kSeeds, retapped / kSeeds);

    // The tap's position from its samples, over the same boards.
    std::printf("\n| tap position | mean mapping error px | the same, one tap in five with a stray sample |\n"
                "|---|---|---|\n");
    const std::pair<const char *, PlanePoint (*)(const std::vector<Point> &)> estimates[] = {
        {"first sample", [](const std::vector<Point> &s) { return PlanePoint{s.front().x, s.front().y}; }},
        {"last sample", [](const std::vector<Point> &s) { return PlanePoint{s.back().x, s.back().y}; }},
        {"mean of the samples", mean},
        {"median of the samples (as the client takes it)", [](const std::vector<Point> &s) {
             std::vector<PlanePoint> samples;
             for (const Point &p : s)
                 samples.push_back({p.x, p.y});
             return medianOf(samples);
         }}};
    for (const auto &[name, estimate] : estimates) {
        double total[2] = {0, 0};
        for (int strays = 0; strays < 2; ++strays)
            for (int seed = 0; seed < kSeeds; ++seed) {
                std::mt19937 random{std::uint32_t(seed)};
                const Board board = randomBoard(random);
                std::vector<PlanePoint> taps;
                for (const PlanePoint &target : screen)
                    taps.push_back(estimate(tapSamples(board, target, {0, 0}, random, strays ? 0.2 : 0.0)));
                total[strays] += mappingError(board, taps, screen);
            }
        std::printf("| %s | %.3f | %.3f |\n", name, total[0] / kSeeds, total[1] / kSeeds);
    }
    return 0;
}
