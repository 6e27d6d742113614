// The cost of the calibration mapping: fitting nine points, and mapping one
// board point to the screen with a fitted calibration.
#include "calibration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace skrib;

namespace {

// Feeds nine board-to-screen pairs, column by column: the screen target is x = 51 + 461 * (i / 3),
// y = 58 + 326 * (i % 3), so i = 4 gives (512, 384) and i = 8 gives (973, 710).
void addNinePoints(Calibration &calibration)
{
    const double device[9][2] = {{812, 655},   {790, 4020},  {845, 7390},  {5110, 590}, {5045, 3995},
                                 {5170, 7444}, {9420, 701},  {9366, 4103}, {9501, 7330}};
    for (int i = 0; i < 9; ++i)
        calibration.addPoint(device[i][0], device[i][1], 51 + 461 * (i / 3), 58 + 326 * (i % 3));
}

void BM_FitNinePoints(benchmark::State &state)
{
    // Settings go to a temporary folder, which is removed when the benchmark ends.
    QTemporaryDir folder;
    QSettings settings(folder.filePath("bench.conf"), QSettings::IniFormat);
    Calibration calibration(&settings);
    addNinePoints(calibration);
    for (auto _ : state)
        benchmark::DoNotOptimize(calibration.fit());
}
BENCHMARK(BM_FitNinePoints)->Unit(benchmark::kMicrosecond);

void BM_MapOnePoint(benchmark::State &state)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath("bench.conf"), QSettings::IniFormat);
    Calibration calibration(&settings);
    addNinePoints(calibration);
    // Fitted once before the loop, so only the mapping is timed.
    calibration.fit();
    double x = 0, y = 0, u = 3000;
    for (auto _ : state) {
        // The point moves 7 units a call, so no two successive calls map the same point; past 9000
        // it wraps to 1000.
        u = u > 9000 ? 1000 : u + 7;
        benchmark::DoNotOptimize(calibration.map(u, 4000, x, y));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_MapOnePoint)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
