// The calibration mapping: point acceptance, the spline fit and its
// numerics, the target layouts and how points are stored.
#include "calibration.h"
#include "calibrationlayout.h"
#include "WML/matrix.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace skrib;

namespace {

// Each test gets a fresh temporary folder with its own INI store, and the calibration writes its
// points into that store.
class CalibrationTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QSettings settings{folder.filePath("calibration.conf"), QSettings::IniFormat};
    Calibration calibration{&settings};

    // Nine points on a 3x3 board grid, column i/3 and row i%3, paired with screen pixels
    // 51/512/973 by 58/384/710; for example, i=5 at the default spacing gives board (2000, 3000)
    // and screen (512, 710).
    void addGrid(double spacing = 1000.0)
    {
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(calibration.addPoint(1000 + spacing * (i / 3), 1000 + spacing * (i % 3), 51 + 461 * (i / 3),
                                             58 + 326 * (i % 3)));
    }
};

TEST_F(CalibrationTest, GridMapsEachCalibrationPointToItsScreenPoint)
{
    addGrid();
    // The fit interpolates: mapping a stored point's board position gives back its own screen
    // pixels within 1e-6.
    for (const CalibrationPoint &p : calibration.points()) {
        double x = 0, y = 0;
        ASSERT_TRUE(calibration.map(p.deviceX, p.deviceY, x, y));
        EXPECT_NEAR(x, p.screenX, 1e-6);
        EXPECT_NEAR(y, p.screenY, 1e-6);
    }
}

struct DistanceCase {
    double dx, dy;
    bool accepted;
};

class PointDistanceTest : public CalibrationTest, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(PointDistanceTest, PointsCloserThan50UnitsInBothAxesAreRefused)
{
    // Every case measures from (1000, 1000); a new point is refused only when it is under 50 units
    // away on both axes, so (49, 10) is refused and (50, 0) is accepted.
    ASSERT_TRUE(calibration.addPoint(1000, 1000, 10, 10));
    EXPECT_EQ(calibration.addPoint(1000 + GetParam().dx, 1000 + GetParam().dy, 20, 20), GetParam().accepted);
}

// 49.99 is refused because the difference truncates to 49; (0, 0) is a duplicate of the first
// point and is refused too.
INSTANTIATE_TEST_SUITE_P(Distances, PointDistanceTest,
                         ::testing::Values(DistanceCase{49, 10, false}, DistanceCase{50, 0, true},
                                           DistanceCase{-49.9, -49.9, false}, DistanceCase{0, 50, true},
                                           DistanceCase{49.99, 0, false},  // differences are truncated
                                           DistanceCase{0, 0, false}));

TEST_F(CalibrationTest, RefusedPointsKeyIsOverwrittenByTheNextAcceptedOne)
{
    // A refused point is still written to point2, and the next accepted point writes to that same
    // key and replaces it.
    calibration.addPoint(1000, 1000, 10, 10);
    EXPECT_FALSE(calibration.addPoint(1010, 1010, 99, 99));
    EXPECT_EQ(settings.value("point2").toString(), "1010, 1010, 99, 99");
    EXPECT_TRUE(calibration.addPoint(3000, 3000, 30, 30));
    EXPECT_EQ(settings.value("point2").toString(), "3000, 3000, 30, 30");
}

TEST_F(CalibrationTest, TooFewOrDegeneratePointsGiveNoMapping)
{
    struct Case {
        const char *name;
        std::vector<CalibrationPoint> points;
    };
    // No points, two points, and points that all share one board x or one board y each give no
    // mapping.
    const Case cases[] = {
        {"none", {}},
        {"two", {{1000, 1000, 1, 1}, {2000, 2000, 2, 2}}},
        {"one device x", {{1000, 1000, 1, 1}, {1000, 2000, 2, 2}, {1000, 3000, 3, 3}, {1000, 4000, 4, 4}}},
        {"one device y", {{1000, 1000, 1, 1}, {2000, 1000, 2, 2}, {3000, 1000, 3, 3}}},
    };
    for (const Case &c : cases) {
        calibration.clear();
        for (const CalibrationPoint &p : c.points)
            calibration.addPoint(p.deviceX, p.deviceY, p.screenX, p.screenY);
        double x = 12345, y = 54321;
        EXPECT_FALSE(calibration.map(500, 500, x, y)) << c.name;
        EXPECT_EQ(x, 12345) << c.name;  // outputs left alone
        EXPECT_EQ(y, 54321) << c.name;
    }
}

TEST_F(CalibrationTest, ValuesThatAreNotFiniteGiveNoMapping)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<CalibrationPoint> grid;
    for (int i = 0; i < 9; ++i)
        grid.push_back({1000.0 + 1000 * (i / 3), 1000.0 + 1000 * (i % 3), 51.0 + 461 * (i / 3), 58.0 + 326 * (i % 3)});
    // Copies the clean grid and replaces the point at one index, so each case spoils exactly one
    // value.
    auto gridWith = [&](int index, CalibrationPoint point) {
        auto points = grid;
        points[std::size_t(index)] = point;
        return points;
    };
    struct Case {
        const char *name;
        std::vector<CalibrationPoint> points;
        double x, y;
    };
    // Index 4 is the grid centre, board (2000, 2000) at screen (512, 384); index 2 is board (1000,
    // 3000) at screen (51, 710). Each case must fail and leave the outputs untouched.
    const Case cases[] = {
        // The store's text may hold "nan" or "inf".
        {"screen value not a number", gridWith(4, {2000, 2000, nan, 384}), 1500, 1500},
        {"infinite board value", gridWith(2, {inf, 3000, 51, 710}), 1500, 1500},
        // Found by fuzzing: extreme points, one screen value NaN; every
        // board point mapped to NaN, and its records to 0.
        {"extreme points",
         {{-8.91495162002857e+304, 7.063337036594687e-304, -8.779941502759389e+304, nan},
          {-8.7799415272839e+304, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0}},
         -1, 0},
        {"board point not a number", grid, nan, 1500},
        {"board point so far out that the spline overflows", grid, 1e300, 1e300},
    };
    for (const Case &c : cases) {
        calibration.clear();
        for (const CalibrationPoint &p : c.points)
            calibration.addPoint(p.deviceX, p.deviceY, p.screenX, p.screenY);
        double x = 12345, y = 54321;
        EXPECT_FALSE(calibration.map(c.x, c.y, x, y)) << c.name << ": " << x << ", " << y;
        EXPECT_EQ(x, 12345) << c.name;
        EXPECT_EQ(y, 54321) << c.name;
    }
    // The grid itself still maps.
    calibration.clear();
    // After all the failing cases, the same object still fits the clean grid; the centre (2000,
    // 2000) maps to screen x 512.
    for (const CalibrationPoint &p : grid)
        calibration.addPoint(p.deviceX, p.deviceY, p.screenX, p.screenY);
    double x = 0, y = 0;
    ASSERT_TRUE(calibration.map(2000, 2000, x, y));
    EXPECT_NEAR(x, 512, 1e-6);
}

// Reference values from tests/data/tps_reference.py (numpy, the bordered
// thin-plate-spline system solved directly), checked in as numbers.
TEST_F(CalibrationTest, IrregularPointsMatchIndependentlyComputedValues)
{
    // Board positions scattered around a 3x3 layout while the screen targets stay regular, so the
    // fit cannot reduce to a plain scale and offset.
    const double device[9][2] = {{812, 655},   {790, 4020},  {845, 7390},  {5110, 590}, {5045, 3995},
                                 {5170, 7444}, {9420, 701},  {9366, 4103}, {9501, 7330}};
    const double screen[9][2] = {{51, 58},  {51, 384},  {51, 710},  {512, 58}, {512, 384},
                                 {512, 710}, {973, 58}, {973, 384}, {973, 710}};
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(calibration.addPoint(device[i][0], device[i][1], screen[i][0], screen[i][1]));

    // Each row holds board x, board y, expected screen x and expected screen y; rows such as (100,
    // 7900) and (12000, 9000) lie outside the calibrated area and check extrapolation.
    const double expected[][4] = {
        {2000.0, 2000.0, 180.851666264, 190.702739328},   {7000.0, 6000.0, 714.194213137, 573.193680109},
        {5000.0, 4000.0, 507.149957467, 384.519723082},   {100.0, 7900.0, -30.148603287, 759.828541745},
        {9900.0, 300.0, 1023.379649822, 18.703046674},    {3333.0, 5555.0, 323.429492073, 531.570519563},
        {6100.0, 1234.0, 620.009871508, 118.242711812},   {12000.0, 9000.0, 1233.335104463, 876.253443572},
    };
    for (const auto &e : expected) {
        double x = 0, y = 0;
        ASSERT_TRUE(calibration.map(e[0], e[1], x, y));
        EXPECT_NEAR(x, e[2], 1e-6) << e[0] << "," << e[1];
        EXPECT_NEAR(y, e[3], 1e-6) << e[0] << "," << e[1];
    }
}

TEST_F(CalibrationTest, StalePointKeysOfALargerCalibrationAreRemoved)
{
    // Keys point1 to point12 are filled in first; after a nine-point calibration, point10 to
    // point12 must go, while "pointless" stays because it only starts with "point".
    for (int n = 1; n <= 12; ++n)
        settings.setValue(QStringLiteral("point%1").arg(n), "1, 2, 3, 4");
    settings.setValue("pointless", "kept");
    calibration.clear();
    addGrid();
    calibration.removeStalePointKeys();
    EXPECT_TRUE(settings.contains("point9"));
    EXPECT_FALSE(settings.contains("point10"));
    EXPECT_FALSE(settings.contains("point12"));
    EXPECT_TRUE(settings.contains("pointless"));
}

struct CoordinateCase {
    double value;
    int expected;
};

class RecordCoordinateTest : public ::testing::TestWithParam<CoordinateCase> {};

// The cases cover truncation toward zero (2.9 gives 2, -2.9 gives -2), saturation at the int32
// limits, infinity going to the maximum, and NaN going to 0.
TEST_P(RecordCoordinateTest, TruncatesTowardZeroAndSaturates)
{
    EXPECT_EQ(recordCoordinate(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RecordCoordinateTest,
    ::testing::Values(CoordinateCase{2.9, 2}, CoordinateCase{-2.9, -2}, CoordinateCase{1e12, 2147483647},
                      CoordinateCase{-1e12, -2147483647 - 1}, CoordinateCase{std::numeric_limits<double>::infinity(), 2147483647},
                      CoordinateCase{std::nan(""), 0}));

struct TargetCase {
    int layout, index, width, height;
    bool exists;
    int x, y;
};

class LayoutTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LayoutTargetTest, TargetPixels)
{
    const TargetCase &c = GetParam();
    // x and y start at -1 and are checked only when the target exists, because a missing target
    // promises nothing about them.
    int x = -1, y = -1;
    ASSERT_EQ(calibrationLayoutTarget(c.layout, c.index, c.width, c.height, x, y), c.exists);
    if (c.exists) {
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// At 1024x768, layout 0 puts its targets 51/512/973 by 58/384/710. Layout -1 gives index 2 the
// same pixel as layout 0. Index 9 of a nine-point layout has no target, and neither does any index
// of layout 4.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTargetTest,
                         ::testing::Values(TargetCase{0, 0, 1024, 768, true, 51, 58},
                                           TargetCase{0, 4, 1024, 768, true, 512, 384},
                                           TargetCase{0, 8, 1024, 768, true, 973, 710},
                                           TargetCase{-1, 2, 1024, 768, true, 51, 710},
                                           TargetCase{1, 3, 1000, 1000, true, 850, 900},
                                           TargetCase{3, 11, 1920, 1080, true, 1728, 918},
                                           TargetCase{0, 9, 1024, 768, false, 0, 0},
                                           TargetCase{4, 0, 1024, 768, false, 0, 0}));

TEST(CalibrationLayout, PointCounts)
{
    EXPECT_EQ(calibrationLayoutPointCount(-1), 9);
    EXPECT_EQ(calibrationLayoutPointCount(0), 9);
    EXPECT_EQ(calibrationLayoutPointCount(1), 4);
    EXPECT_EQ(calibrationLayoutPointCount(2), 12);
    EXPECT_EQ(calibrationLayoutPointCount(3), 12);
    // Layout 4 has zero points, which matches its missing targets above.
    EXPECT_EQ(calibrationLayoutPointCount(4), 0);
}

TEST(Matrix, InvertsWithFullPivotingAndRefusesSingularMatrices)
{
    wml::Matrix m(3, 3);
    // The zero first pivot means inversion without pivoting would divide by zero; multiplying by
    // the inverse must give the identity within 1e-12.
    const double values[3][3] = {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}};  // a zero first pivot
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = values[r][c];
    wml::Matrix inverse = m;
    ASSERT_TRUE(inverse.invert());
    const wml::Matrix identity = m * inverse;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(identity(r, c), r == c ? 1.0 : 0.0, 1e-12);

    // The second row is twice the first, so the matrix is singular and invert must return false.
    wml::Matrix singular(2, 2);
    singular(0, 0) = 1;
    singular(0, 1) = 2;
    singular(1, 0) = 2;
    singular(1, 1) = 4;
    EXPECT_FALSE(singular.invert());
}

} // namespace
