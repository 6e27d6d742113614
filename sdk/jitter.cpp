/*
 * Runs a process-wide jitter stage that jtrProc feeds one sample at a time, rewriting x and y in
 * place. It moves through four phases: fill gathers a full raw ring and seeds the medians, warm-up
 * writes a few more medians, dwell detection counts samples whose median barely moves, and locked
 * outputs a low-pass of the medians in place of the input. A step or a wiggle past the limits
 * drops the lock and replays the held inputs from the delay ring. Outside lock and replay the
 * input passes through unchanged. jtrProcInit resets everything, and jtrState exposes the state
 * read-only.
 */
#include "jitter.h"

#include <algorithm>

namespace vantor {

namespace {

JtrDat state;
const JtrLpFltCoef coef;

// Dwell: the 5-median stays within these squared distances of the medians
// written 7, 6, 5 and 4 samples before.
constexpr double kStillLimits[4] = {49, 36, 25, 16};
constexpr int kDwellToLock = 30;
constexpr int kSettleRuns = 96;
constexpr double kMoveLimitSquared = 1.21;  // a filtered step of 1.1 units ends the lock
// Locked, the mean of the raw samples is watched for a pen wiggling in
// place: a same-direction run of 4 to 11 samples between two turns counts
// one oscillation, and 4 in a row on either axis end the lock.
constexpr int kOscillationRunShortest = 4;
constexpr int kOscillationRunLongest = 11;
constexpr int kOscillationLimit = 4;
// The warm-up ends when the ring index passes this (7 samples into a stroke).
constexpr int kLastWarmUpIndex = 6;

// Wraps negative indices too, so ring(e - 7) is valid for small e; ring(-1) is kRing - 1.
int ring(int index)
{
    return ((index % JtrDat::kRing) + JtrDat::kRing) % JtrDat::kRing;
}

double medianOf(double *values, int n)
{
    std::sort(values, values + n);
    // For an even n this is the lower of the two middle values.
    return values[(n - 1) / 2];
}

// Reads ring slots, not samples in time order; the sort makes the order irrelevant.
double rawMedian(int axis, int first, int n)
{
    double values[JtrDat::kRaw];
    for (int i = 0; i < n; ++i)
        values[i] = state.raw[first + i][axis];
    return medianOf(values, n);
}

void storeRaw(double x, double y)
{
    state.raw[state.rawIndex][0] = x;
    state.raw[state.rawIndex][1] = y;
    state.rawIndex = (state.rawIndex + 1) % JtrDat::kRaw;
}

void writeMedian(int at)
{
    for (int a = 0; a < 2; ++a)
        state.median[at][a] = rawMedian(a, 0, JtrDat::kRaw);
}

double rawMean(int axis)
{
    double sum = 0;
    for (const auto &sample : state.raw)
        sum += sample[axis];
    return sum / JtrDat::kRaw;
}

// One step of the order-2 low-pass over the median ring, written at k.
void jtrLpFlt(int k)
{
    for (int a = 0; a < 2; ++a)
        state.lowPass[ring(k)][a] = state.median[ring(k)][a] + coef.c1 * state.median[ring(k - 1)][a]
            + coef.c2 * state.median[ring(k - 2)][a] - coef.c5 * state.lowPass[ring(k - 1)][a]
            - coef.c6 * state.lowPass[ring(k - 2)][a];
}

// Seeds the two oldest low-pass slots from the median 7 back, filters forward to e, then repeats
// the filter step with all three median terms equal to M, shifting its two newest outputs in
// place.
void lock(const double M[2])
{
    state.phase = JtrPhase::kLocked;
    state.locked = true;
    state.dwellRun = 0;
    state.lockedOutputs = 0;
    const int e = state.e;
    for (int a = 0; a < 2; ++a) {
        state.lowPass[ring(e - 7)][a] = state.median[ring(e - 7)][a] / coef.c8;
        state.lowPass[ring(e - 6)][a] = state.median[ring(e - 7)][a] / coef.c8;
    }
    for (int k = e - 5; k <= e; ++k)
        jtrLpFlt(k);
    // Settle on the resting position.
    for (int run = 0; run < kSettleRuns; ++run)
        for (int a = 0; a < 2; ++a) {
            const double next = M[a] * (1 + coef.c1 + coef.c2) - coef.c5 * state.lowPass[ring(e)][a]
                - coef.c6 * state.lowPass[ring(e - 1)][a];
            state.lowPass[ring(e - 1)][a] = state.lowPass[ring(e)][a];
            state.lowPass[ring(e)][a] = next;
        }
}

// A step whose sign differs from the previous step, or is zero, closes a run: a run of 4 to 11
// adds one oscillation, any other length resets the count to 0.
void trackMeans(bool countOscillation)
{
    for (int a = 0; a < 2; ++a) {
        JtrAxis &axis = state.axis[a];
        const double mean = rawMean(a);
        const double step = mean - axis.lastMean;
        if (countOscillation) {
            if (step * axis.steps[0] <= 0) {
                const bool wiggle = axis.run >= kOscillationRunShortest && axis.run <= kOscillationRunLongest;
                axis.oscillation = wiggle ? axis.oscillation + 1 : 0;
                axis.run = 0;
            } else {
                ++axis.run;
            }
        }
        axis.steps[1] = axis.steps[0];
        axis.steps[0] = step;
        axis.lastMean = mean;
    }
}

} // namespace

const JtrDat &jtrState()
{
    return state;
}

const char *jtrPhaseName(JtrPhase phase)
{
    switch (phase) {
    case JtrPhase::kFill:
        return "fill";
    case JtrPhase::kWarmUp:
        return "warm-up";
    case JtrPhase::kDwellDetection:
        return "dwell detection";
    case JtrPhase::kLocked:
        return "locked";
    }
    return "unknown";
}

void jtrProcInit()
{
    state = JtrDat{};
}

int jtrProc(double &x, double &y)
{
    // Every input enters the delay ring in every phase, so on unlock the recent inputs are there
    // to give back.
    state.delay[state.delayIndex][0] = x;
    state.delay[state.delayIndex][1] = y;
    state.delayIndex = (state.delayIndex + 1) % JtrDat::kDelay;

    // While replaying, the input is stored and the next ring slot goes out in its place; the
    // return value counts what is left, and the ring index restarts at 0 when the replay ends.
    if (state.replaying) {
        x = state.delay[state.delayIndex][0];
        y = state.delay[state.delayIndex][1];
        state.delayIndex = (state.delayIndex + 1) % JtrDat::kDelay;
        if (--state.toReplay <= 0) {
            state.toReplay = 0;
            state.replaying = false;
            state.delayIndex = 0;
        }
        return state.toReplay;
    }

    switch (state.phase) {
    case JtrPhase::kFill:
        storeRaw(x, y);
        // rawIndex back at 0 means the raw ring has just filled.
        if (state.rawIndex == 0) {
            for (int a = 0; a < 2; ++a) {
                // Seeding medians 0 to 3 gives dwell detection earlier medians to compare against.
                state.median[0][a] = state.median[1][a] = state.raw[0][a];
                state.median[2][a] = rawMedian(a, 0, 3);
                state.median[3][a] = rawMedian(a, 1, 3);
            }
            writeMedian(4);
            state.phase = JtrPhase::kWarmUp;
            state.e = 5;
        }
        break;
    case JtrPhase::kWarmUp:
        storeRaw(x, y);
        writeMedian(state.e);
        state.e = ring(state.e + 1);
        // From e of 5, two warm-up samples take e through 6 to 7.
        if (state.e > kLastWarmUpIndex) {
            state.phase = JtrPhase::kDwellDetection;
            state.dwellRun = 0;
        }
        break;
    case JtrPhase::kDwellDetection: {
        storeRaw(x, y);
        const int e = state.e;
        writeMedian(e);
        trackMeans(false);
        bool still = true;
        // The limits tighten toward the present: a median 6 units from the one 7 back passes (36 <
        // 49) but 6 units from the one 4 back fails (36 ≥ 16).
        for (int back = 7; back >= 4; --back) {
            const double dx = state.median[e][0] - state.median[ring(e - back)][0];
            const double dy = state.median[e][1] - state.median[ring(e - back)][1];
            still = still && dx * dx + dy * dy < kStillLimits[7 - back];
        }
        state.dwellRun = still ? state.dwellRun + 1 : 0;
        // Strictly more than kDwellToLock, so 31 still samples in a row lock.
        if (state.dwellRun > kDwellToLock)
            lock(state.median[e]);
        state.e = ring(e + 1);
        break;
    }
    case JtrPhase::kLocked: {
        // The means are tracked before this sample enters the raw ring.
        trackMeans(true);
        storeRaw(x, y);
        const int e = state.e;
        writeMedian(e);
        jtrLpFlt(e);
        double stepSquared = 0;
        for (int a = 0; a < 2; ++a) {
            // A filtered step of 1 on x and 0.5 on y gives 1.25, which is not below 1.21 and ends
            // the lock.
            const double step = coef.c8 * (state.lowPass[e][a] - state.lowPass[ring(e - 1)][a]);
            stepSquared += step * step;
        }
        if (stepSquared < kMoveLimitSquared && state.axis[0].oscillation < kOscillationLimit
            && state.axis[1].oscillation < kOscillationLimit) {
            x = coef.c8 * state.lowPass[e][0];
            y = coef.c8 * state.lowPass[e][1];
            state.e = ring(e + 1);
            ++state.lockedOutputs;
        } else {
            // The pen moves: give back what was held.
            state.phase = JtrPhase::kFill;
            state.rawIndex = 0;
            state.e = 0;
            state.locked = false;
            state.replaying = true;
            state.toReplay = state.lockedOutputs > 0 ? JtrDat::kDelay : 1;
            return state.toReplay;
        }
        break;
    }
    }
    return 0;
}

} // namespace vantor
