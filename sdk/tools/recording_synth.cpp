/*
 * Turns a line-by-line text description of pen strokes into eight-byte packet records with
 * millisecond delays, in the distance, position or timing form, and maps screen points into board
 * units. A Synthesizer reads each line and hands its first word to one command member. Those
 * members share the pen's position, the last screen point, the geometry (screen size, projector
 * homography, receiver offset), the rate and a pending delay. sample encodes one point, and append
 * stamps each record with its delay. The free functions turn board points into receiver distances
 * or times, find the times by inverting the processor's conversion numerically, and write records
 * to a file.
 */
#include "recording_synth.h"

#include "data_processor.h"
#include "packet_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

namespace vantor {

namespace {

// Each receiver sits this far from the bar's centre: the first distance is measured to the one at
// minus x, the second to the one at plus x.
constexpr double kHalfSpacing = kReceiverSpacing / 2;
constexpr double kBarY = 227.0;  // the bar's centre in board units is (0, 227)
// Status bytes of stroke samples: kDown for every pen sample, kUp only for the up command.
constexpr unsigned char kDown = 0x60;
constexpr unsigned char kUp = 0x61;

// The board point of two times, as the data processor computes it (without
// its traces).
void timesToBoardPoint(double t1, double t2, double *x, double *y)
{
    const double d = kReceiverSpacing;
    // The law of cosines on the triangle of the two receivers and the pen gives each receiver's
    // angle; alpha is that angle measured from the perpendicular, so y averages the two sides'
    // perpendicular reaches and x halves the difference of their sideways reaches.
    const double theta1 = std::acos((t2 * t2 + d * d - t1 * t1) / (2 * d * t2));
    const double theta2 = std::acos((t1 * t1 + d * d - t2 * t2) / (2 * d * t1));
    const double alpha1 = M_PI / 2 - theta1, alpha2 = M_PI / 2 - theta2;
    *y = (t1 * std::cos(alpha1) + t2 * std::cos(alpha2)) * 0.5;
    *x = (t1 * std::sin(alpha1) - t2 * std::sin(alpha2)) * 0.5;
}

struct Homography {
    // Identity by default, so before any projector command, screen fractions pass through
    // unchanged.
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    void map(double x, double y, double *u, double *v) const
    {
        // The projective divisor; it stays 1 whenever h[6] and h[7] are zero, that is, for an
        // affine map.
        const double w = h[6] * x + h[7] * y + h[8];
        *u = (h[0] * x + h[1] * y + h[2]) / w;
        *v = (h[3] * x + h[4] * y + h[5]) / w;
    }
};

// The homography taking the unit square's corners to four points.
Homography squareTo(const double q[8])
{
    const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
    // Corners in order (0,0) (1,0) (0,1) (1,1): top left, top right, bottom left, bottom right.
    const double dx1 = x1 - x3, dx2 = x2 - x3, sx = x0 - x1 - x2 + x3;
    const double dy1 = y1 - y3, dy2 = y2 - y3, sy = y0 - y1 - y2 + y3;
    // For a parallelogram, sx and sy are zero, so g and k are zero and the map is affine.
    const double det = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / det;
    const double k = (dx1 * sy - sx * dy1) / det;
    Homography m;
    // Each row makes the corners land where given: at (1,0), u is x1(1+g)/(1+g) = x1, at (0,1)
    // likewise x2, and g and k make (1,1) come out at x3.
    m.h[0] = x1 - x0 + g * x1;
    m.h[1] = x2 - x0 + k * x2;
    m.h[2] = x0;
    m.h[3] = y1 - y0 + g * y1;
    m.h[4] = y2 - y0 + k * y2;
    m.h[5] = y0;
    m.h[6] = g;
    m.h[7] = k;
    m.h[8] = 1;
    return m;
}

class Synthesizer {
public:
    std::string run(std::istream &in)
    {
        std::string line;
        int number = 0;
        // Lines are numbered from 1, counting blank and comment lines, so an error names the line
        // as it stands in the text; the first refused command ends the run, and the records made
        // so far stay in records.
        while (std::getline(in, line)) {
            ++number;
            // A '#' starts a comment running to the end of the line; a line left with no word is
            // skipped.
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            std::istringstream words(line);
            std::string command;
            if (!(words >> command))
                continue;
            // Cleared before each command so that a reason set by an earlier line never attaches
            // to this one.
            reason_.clear();
            if (!handle(command, words))
                return "line " + std::to_string(number) + ": cannot read \"" + line + "\""
                    + (reason_.empty() ? "" : ": " + reason_);
        }
        // An empty string means every line was accepted.
        return std::string();
    }

    std::vector<PacketRecord> records;

    void screenToBoard(double x, double y, double *bx, double *by)
    {
        // Converts as screen units whatever the last units command chose, then puts the choice
        // back; like toBoard, it still moves screenX_ and screenY_.
        const bool units = screenUnits_;
        screenUnits_ = true;
        toBoard(x, y, bx, by);
        screenUnits_ = units;
    }

private:
    // One member per command of the description; each reads its words and
    // says whether they made sense.
    using CommandHandler = bool (Synthesizer::*)(std::istringstream &words);

    bool handle(const std::string &command, std::istringstream &words)
    {
        // Built once, on first use; an unknown word gives false with no reason.
        static const std::map<std::string, CommandHandler> kCommands = {
            {"rate", &Synthesizer::rateCommand},
            {"form", &Synthesizer::formCommand},
            {"noise", &Synthesizer::noiseCommand},
            {"screen", &Synthesizer::screenCommand},
            {"projector", &Synthesizer::projectorCommand},
            {"receiver", &Synthesizer::receiverCommand},
            {"units", &Synthesizer::unitsCommand},
            {"down", &Synthesizer::downCommand},
            {"line", &Synthesizer::lineCommand},
            {"hold", &Synthesizer::holdCommand},
            {"stray", &Synthesizer::strayCommand},
            {"up", &Synthesizer::upCommand},
            {"wait", &Synthesizer::waitCommand},
            {"button", &Synthesizer::buttonCommand},
            {"packet", &Synthesizer::packetCommand},
        };
        const auto found = kCommands.find(command);
        return found != kCommands.end() && (this->*found->second)(words);
    }

    bool rateCommand(std::istringstream &words)
    {
        // A recording keeps its delays in whole milliseconds.
        if (!(words >> rate_))
            return false;
        // Each delay is 1000 / rate_ milliseconds, so only divisors of 1000 keep it exact: 100
        // gives 10 ms, while 300 would need 3.33.
        if (rate_ < 1 || rate_ > kMaxRate || kMaxRate % rate_ != 0) {
            reason_ = "the rate must divide 1000 samples per second, since delays are whole milliseconds";
            return false;
        }
        return true;
    }

    bool formCommand(std::istringstream &words)
    {
        std::string form;
        words >> form;
        // The form is stored even when refused; the refusal ends the run, so it is never sampled
        // with.
        form_ = form;
        return form == "distance" || form == "position" || form == "timing";
    }

    bool noiseCommand(std::istringstream &words)
    {
        unsigned seed = 1;
        if (!(words >> noise_))
            return false;
        // The seed is optional: when no seed follows, it keeps 1, so the same description repeats
        // the same noise.
        words >> seed;
        random_.seed(seed);
        return noise_ >= 0;
    }

    bool screenCommand(std::istringstream &words)
    {
        // The default 1 by 1 means screen coordinates are taken as fractions already.
        return static_cast<bool>(words >> screenWidth_ >> screenHeight_);
    }

    bool projectorCommand(std::istringstream &words)
    {
        double q[8];
        for (double &v : q)
            if (!(words >> v))
                return false;
        // Four corners, read in the order squareTo expects: top left, top right, bottom left,
        // bottom right.
        projector_ = squareTo(q);
        return true;
    }

    bool receiverCommand(std::istringstream &words)
    {
        // Subtracted from every projected point in toBoard.
        return static_cast<bool>(words >> receiverX_ >> receiverY_);
    }

    bool unitsCommand(std::istringstream &words)
    {
        std::string units;
        words >> units;
        // Any word other than screen selects board units, but only screen and board are accepted.
        screenUnits_ = units == "screen";
        return units == "screen" || units == "board";
    }

    bool downCommand(std::istringstream &words)
    {
        double x, y;
        if (!(words >> x >> y))
            return false;
        // Moves the pen there and emits a single sample, with nothing between it and the previous
        // point.
        toBoard(x, y, &penX_, &penY_);
        sample(penX_, penY_, kDown);
        return true;
    }

    bool lineCommand(std::istringstream &words)
    {
        // The default step is 3 in screen units and 4 in board units.
        double x, y, step = screenUnits_ ? 3 : 4;
        if (!(words >> x >> y))
            return false;
        words >> step;
        // In screen units the line starts from the last screen point given; in board units it
        // starts from the pen.
        double startX = screenX_, startY = screenY_;
        if (!screenUnits_) {
            startX = penX_;
            startY = penY_;
        }
        const double lengthUnits = std::hypot(x - startX, y - startY);
        // Example: a 10-unit line with step 4 gives ceil(2.5) = 3 samples, at t = 1/3, 2/3 and 1;
        // the start point is not sampled again, and a step below 0.1 counts as 0.1.
        const int steps = std::max(1, int(std::ceil(lengthUnits / std::max(step, 0.1))));
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            double bx, by;
            toBoard(startX + (x - startX) * t, startY + (y - startY) * t, &bx, &by);
            sample(bx, by, kDown);
        }
        // The pen ends on the exact endpoint, free of the noise that sample adds.
        toBoard(x, y, &penX_, &penY_);
        return true;
    }

    bool holdCommand(std::istringstream &words)
    {
        long long ms;
        if (!(words >> ms) || ms < 0)
            return false;
        // One sample per 1000 / rate_ ms: at rate 100, a hold of 35 gives samples at 0, 10, 20 and
        // 30, four in all; a hold of 0 gives none.
        for (long long t = 0; t < ms; t += 1000 / rate_)
            sample(penX_, penY_, kDown);
        return true;
    }

    bool strayCommand(std::istringstream &words)
    {
        double x, y, bx, by;
        if (!(words >> x >> y))
            return false;
        // toBoard overwrites the last screen point, and restoring it keeps the stray sample from
        // becoming the next line's start; the pen position is never touched.
        const double keepX = screenX_, keepY = screenY_;
        toBoard(x, y, &bx, &by);
        screenX_ = keepX;
        screenY_ = keepY;
        sample(bx, by, kDown);
        return true;
    }

    bool upCommand(std::istringstream &)
    {
        // The up sample is placed at the pen's current position.
        sample(penX_, penY_, kUp);
        return true;
    }

    bool waitCommand(std::istringstream &words)
    {
        long long ms;
        if (!(words >> ms) || ms < 0)
            return false;
        // Lengthens only the next record's delay; append clears it.
        pendingDelay_ += ms;
        return true;
    }

    bool buttonCommand(std::istringstream &words)
    {
        std::string which;
        words >> which;
        // Any other word gives 0 and refuses the line.
        const unsigned char status = which == "down" ? 0xFC : which == "up" ? 0xFD : which == "dr" ? 0xFE : 0;
        if (!status)
            return false;
        // A position-form packet carrying the button status (decoded, then dispatched by status).
        const unsigned char bytes[kPacketSize] = {kPacketPosition, 0, 0, 0, 0, 0, status, tag_++};
        append(bytes);
        return true;
    }

    // Eight bytes as they are, given in hex: what no description of a
    // stroke makes (a receiver's fault, an unknown type).
    bool packetCommand(std::istringstream &words)
    {
        unsigned char bytes[kPacketSize];
        for (unsigned char &byte : bytes) {
            unsigned value;
            // Each byte is read in hex, then the stream is set back to decimal; fewer than eight
            // values, a word that is not hex, or a value over 0xFF refuses the line.
            if (!(words >> std::hex >> value >> std::dec) || value > 0xFF)
                return false;
            byte = static_cast<unsigned char>(value);
        }
        append(bytes);
        return true;
    }

    void toBoard(double x, double y, double *bx, double *by)
    {
        // Screen pixels become fractions of the screen, and the projector takes them to its own
        // plane; then the receiver's position is subtracted and the bar's y added, so a point at
        // the receiver lands on the bar's centre.
        if (screenUnits_) {
            screenX_ = x;
            screenY_ = y;
            double wx, wy;
            projector_.map(x / screenWidth_, y / screenHeight_, &wx, &wy);
            *bx = wx - receiverX_;
            *by = wy - receiverY_ + kBarY;
        } else {
            *bx = x;
            *by = y;
        }
    }

    void append(const unsigned char bytes[kPacketSize])
    {
        PacketRecord record{};
        // The first record has no delay; each later one waits one sample period plus any pending
        // wait: at rate 100, after wait 500, the delay is 510 ms.
        record.delayMs = (records.empty() ? 0 : 1000 / rate_) + pendingDelay_;
        pendingDelay_ = 0;
        std::memcpy(record.packet, bytes, kPacketSize);
        records.push_back(record);
    }

    void sample(double x, double y, unsigned char status)
    {
        // Independent Gaussian noise is added on each axis, with noise_ as the standard deviation.
        if (noise_ > 0) {
            std::normal_distribution<double> jitter(0.0, noise_);
            x += jitter(random_);
            y += jitter(random_);
        }
        // The tag is an unsigned char, so it wraps to 0 after 255.
        const unsigned char tag = tag_++;
        if (form_ == "position") {
            // Both coordinates are stored in quarter units, with x shifted by 4096 so negative x
            // fits: x = 0 gives 16384; values out of range are clamped to the edges.
            const int y4 = std::clamp(int(std::lround(y * 4)), 0, 0xFFFF);
            const int x4 = std::clamp(int(std::lround((x + 4096) * 4)), 0, 0x7FFF);
            const unsigned char bytes[kPacketSize] = {kPacketPosition, std::uint8_t(y4), std::uint8_t(y4 >> 8),
                                                      std::uint8_t(x4), std::uint8_t(x4 >> 8), 0, status, tag};
            append(bytes);
        } else if (form_ == "timing") {
            double t1 = -1, t2 = -1;  // no such point: a sample the processor refuses
            BoardPointToTimes(x, y, &t1, &t2);
            float f1 = float(t1), f2 = float(t2);
            unsigned char first[kPacketSize] = {kPacketTimingFirst};
            unsigned char second[kPacketSize] = {kPacketTimingSecond, 0, 0, 0, 0, 0, status, tag};
            std::memcpy(first + 1, &f1, 4);
            std::memcpy(second + 1, &f2, 4);
            append(first);
            // The second half is pushed directly with zero delay, so it neither waits a sample
            // period nor uses up a pending wait.
            PacketRecord record{};  // the second half follows at once
            std::memcpy(record.packet, second, kPacketSize);
            records.push_back(record);
        } else {
            double d1, d2;
            BoardPointToDistances(x, y, &d1, &d2);
            // Distances are stored in quarter units and clamped to what two bytes hold.
            const int a = std::clamp(int(std::lround(d1 * 4)), 0, 0xFFFF);
            const int b = std::clamp(int(std::lround(d2 * 4)), 0, 0xFFFF);
            const unsigned char bytes[kPacketSize] = {kPacketDistance, std::uint8_t(a), std::uint8_t(a >> 8),
                                                      std::uint8_t(b), std::uint8_t(b >> 8), 0, status, tag};
            append(bytes);
        }
    }

    static constexpr int kMaxRate = 1000;
    int rate_ = 100;
    std::string reason_;  // why the last command was refused, when more can be said
    std::string form_ = "distance";
    double noise_ = 0;
    std::mt19937 random_{1};
    double screenWidth_ = 1, screenHeight_ = 1;
    Homography projector_;
    double receiverX_ = 0, receiverY_ = 0;
    bool screenUnits_ = false;
    // The pen starts 100 board units from the bar's centre along y.
    double penX_ = 0, penY_ = kBarY + 100;
    double screenX_ = 0, screenY_ = 0;
    long long pendingDelay_ = 0;
    unsigned char tag_ = 0;
};

} // namespace

void BoardPointToDistances(double x, double y, double *d1, double *d2)
{
    *d1 = std::hypot(x + kHalfSpacing, y - kBarY);
    *d2 = std::hypot(x - kHalfSpacing, y - kBarY);
}

bool BoardPointToTimes(double x, double y, double *t1, double *t2)
{
    // The data processor's conversion has no closed inverse: start from the
    // geometric distances and let Newton's method do the rest.
    // t1 is the time to the receiver at +x, t2 to the one at -x.
    double a = std::hypot(x - kHalfSpacing, y), b = std::hypot(x + kHalfSpacing, y);
    // Newton's method with a Jacobian taken by forward differences: at most 30 steps, stopping
    // once the point computed from a and b lies within 1e-9 of the target.
    for (int iteration = 0; iteration < 30; ++iteration) {
        double fx, fy;
        timesToBoardPoint(a, b, &fx, &fy);
        const double ex = fx - x, ey = fy - y;
        if (std::hypot(ex, ey) < 1e-9)
            break;
        // The difference step grows with a, so it stays relative for large times.
        const double h = 1e-6 * std::max(1.0, a);
        double ax, ay, bx, by;
        timesToBoardPoint(a + h, b, &ax, &ay);
        timesToBoardPoint(a, b + h, &bx, &by);
        const double j11 = (ax - fx) / h, j21 = (ay - fy) / h, j12 = (bx - fx) / h, j22 = (by - fy) / h;
        const double det = j11 * j22 - j12 * j21;
        // A near-singular Jacobian gives false without writing t1 or t2, so callers keep whatever
        // values they set before.
        if (std::fabs(det) < 1e-15)
            return false;
        // Solves J times the correction equal to the error, using the inverse of the two-by-two J.
        a -= (j22 * ex - j12 * ey) / det;
        b -= (-j21 * ex + j11 * ey) / det;
    }
    *t1 = a;
    *t2 = b;
    // After 30 steps without converging, the last estimates are still written; false comes only
    // when they are not finite.
    return std::isfinite(a) && std::isfinite(b);
}

bool ScreenPointToBoard(const std::string &description, double x, double y, double *boardX, double *boardY)
{
    Synthesizer synthesizer;
    std::istringstream in(description);
    // The whole description is run, records included, only to set up the geometry; any refused
    // line gives false.
    if (!synthesizer.run(in).empty())
        return false;
    synthesizer.screenToBoard(x, y, boardX, boardY);
    return true;
}

SynthResult SynthesizeRecording(const std::string &description)
{
    Synthesizer synthesizer;
    std::istringstream in(description);
    SynthResult result;
    result.error = synthesizer.run(in);
    // Records are kept even on error: those made by the lines before the refused one.
    result.records = std::move(synthesizer.records);
    return result;
}

bool WriteRecording(const std::string &path, const std::vector<PacketRecord> &records)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // An empty list writes an empty file; the fclose result is checked too, since buffered data
    // may fail to reach the file only then.
    const bool written = records.empty()
        || std::fwrite(records.data(), sizeof(PacketRecord), records.size(), file) == records.size();
    return std::fclose(file) == 0 && written;
}

} // namespace vantor
