/*
 * Holds four target layouts as fractions of the screen's width and height and turns a layout
 * number and target index into pixel positions. Both public functions go through layoutFor, which
 * maps -1 to the default layout and rejects any other number outside 0..3, so an unknown layout
 * yields a count of 0 or a false return.
 */
#include "calibrationlayout.h"

#include <cmath>

namespace skrib {

namespace {

struct Fraction {
    float x, y;
};

// Layout 0 is a 3 × 3 grid listed column by column: x 0.05, 0.5, 0.95, each with y 0.075, 0.5,
// 0.925.
constexpr Fraction kLayout0[] = {{0.05f, 0.075f}, {0.05f, 0.5f}, {0.05f, 0.925f},
                                 {0.5f, 0.075f},  {0.5f, 0.5f},  {0.5f, 0.925f},
                                 {0.95f, 0.075f}, {0.95f, 0.5f}, {0.95f, 0.925f}};
constexpr Fraction kLayout1[] = {{0.15f, 0.1f}, {0.15f, 0.9f}, {0.85f, 0.1f}, {0.85f, 0.9f}};
constexpr Fraction kLayout2[] = {{0.05f, 0.05f}, {0.25f, 0.05f}, {0.5f, 0.05f},  {0.75f, 0.05f},
                                 {0.95f, 0.05f}, {0.1f, 0.42f},  {0.35f, 0.42f}, {0.65f, 0.42f},
                                 {0.9f, 0.42f},  {0.15f, 0.9f},  {0.5f, 0.9f},   {0.85f, 0.9f}};
constexpr Fraction kLayout3[] = {{0.05f, 0.05f}, {0.05f, 0.25f}, {0.05f, 0.5f},  {0.05f, 0.75f},
                                 {0.05f, 0.95f}, {0.42f, 0.1f},  {0.42f, 0.35f}, {0.42f, 0.65f},
                                 {0.42f, 0.9f},  {0.9f, 0.15f},  {0.9f, 0.5f},   {0.9f, 0.85f}};

struct Layout {
    const Fraction *targets;
    int count;
};
// Each count here must match its array's length; the static_asserts below check three of the four.
constexpr Layout kLayouts[kCalibrationLayoutCount] = {
    {kLayout0, 9}, {kLayout1, 4}, {kLayout2, 12}, {kLayout3, 12}};
static_assert(sizeof kLayout0 / sizeof *kLayout0 == 9);
static_assert(sizeof kLayout2 / sizeof *kLayout2 == 12);
static_assert(sizeof kLayout3 / sizeof *kLayout3 == 12);

const Layout *layoutFor(int layout)
{
    if (layout == -1)
        layout = kDefaultCalibrationLayout;
    if (layout < 0 || layout >= kCalibrationLayoutCount)
        return nullptr;
    return &kLayouts[layout];
}

} // namespace

int calibrationLayoutPointCount(int layout)
{
    const Layout *l = layoutFor(layout);
    return l ? l->count : 0;
}

bool calibrationLayoutTarget(int layout, int index, int width, int height, int &x, int &y)
{
    const Layout *l = layoutFor(layout);
    if (!l || index < 0 || index >= l->count)
        return false;
    // std::lround rounds half away from zero.
    x = int(std::lround(double(l->targets[index].x) * width));
    y = int(std::lround(double(l->targets[index].y) * height));
    return true;
}

} // namespace skrib
