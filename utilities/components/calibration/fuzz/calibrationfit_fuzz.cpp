// Arbitrary calibration points and board points through the calibration:
// the points are added as a calibration command or the store gives them,
// the spline is fitted, and the board points are mapped and made into the
// coordinates of position records.
//
// Input: byte 0 says how the numbers are read (bit 0: the calibration
// points as int32, as the calibration command carries them, else as
// doubles, the store's text can hold any; bit 1: the board points as
// int32, else as doubles); byte 1 gives the number of calibration points
// (modulo 13). Then each calibration point (board x, y, screen x, y) and
// board points (x, y) to the end of the input.
//
// Besides crashes and sanitizer reports (a mapped value out of the int32
// range would be one, in recordCoordinate) it checks that a mapped point is
// finite, that no mapping leaves the outputs alone, and that the points of
// a calibration command, once fitted, map every board point a receiver can
// report.
#include "calibration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace skrib;

// Undefined behaviour ends the run like a crash.
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

struct Store {
    QTemporaryDir folder;
    QSettings settings{folder.filePath(QStringLiteral("calibration.conf")), QSettings::IniFormat};
};

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd(bool asInt) const { return size_ - offset_ < (asInt ? 4u : 8u); }
    double next(bool asInt)
    {
        if (asInt) {
            std::int32_t value;
            std::memcpy(&value, data_ + offset_, sizeof value);
            offset_ += sizeof value;
            return value;
        }
        double value;
        std::memcpy(&value, data_ + offset_, sizeof value);
        offset_ += sizeof value;
        return value;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

void fail(const char *what, double x, double y, double mappedX, double mappedY)
{
    std::fprintf(stderr, "%s: (%g, %g) -> (%g, %g)\n", what, x, y, mappedX, mappedY);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Store store;
    if (size < 2)
        return 0;
    const bool pointsAsInt = data[0] & 1;
    const bool queriesAsInt = data[0] & 2;
    const int count = data[1] % 13;
    Reader in(data + 2, size - 2);

    Calibration calibration(&store.settings);
    for (int i = 0; i < count; ++i) {
        double v[4] = {0, 0, 0, 0};
        for (double &value : v)
            if (!in.atEnd(pointsAsInt))
                value = in.next(pointsAsInt);
        calibration.addPoint(v[0], v[1], v[2], v[3]);
    }
    calibration.removeStalePointKeys();
    const bool fitted = calibration.fit();

    while (!in.atEnd(queriesAsInt)) {
        const double x = in.next(queriesAsInt);
        const double y = in.atEnd(queriesAsInt) ? 0.0 : in.next(queriesAsInt);
        constexpr double kUntouched = -12345.5;
        double mappedX = kUntouched, mappedY = kUntouched;
        const bool mapped = calibration.map(x, y, mappedX, mappedY);
        if (mapped && !fitted)
            fail("mapped without a fit", x, y, mappedX, mappedY);
        if (!mapped && (mappedX != kUntouched || mappedY != kUntouched))
            fail("outputs changed without a mapping", x, y, mappedX, mappedY);
        if (mapped && !(std::isfinite(mappedX) && std::isfinite(mappedY)))
            fail("mapped to a point that is not finite", x, y, mappedX, mappedY);
        // Board points come from float times or 16-bit positions: a
        // calibration command's points map every one of them.
        const bool boardPoint = std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX;
        if (fitted && pointsAsInt && boardPoint && !mapped)
            fail("no mapping for a board point", x, y, mappedX, mappedY);
        // What goes into a position record.
        const int recordX = recordCoordinate(mapped ? mappedX : x);
        const int recordY = recordCoordinate(mapped ? mappedY : y);
        (void)recordX;
        (void)recordY;
    }
    return 0;
}
