// Hover-jitter suppression of the stroke filter. While the pen rests in one
// place its position is replaced by a low-pass filtered median; when it
// moves again, the raw samples held back meanwhile are replayed.
//
// The state is one process-wide record, shared by every stroke (the SDK
// serves one board at a time); it runs on the connection's read thread.
#pragma once

namespace vantor {

struct JtrLpFltCoef {
    double c0 = 1.0;
    double c1 = -1.848498922100767;
    double c2 = 1.0;
    double c3 = 0.0;
    double c4 = 1.0;
    double c5 = -1.8572447114186477;
    double c6 = 0.8715979201845268;
    double c7 = 0.0;
    double c8 = 0.09473997785960125;  // output gain: DC gain 1
};

struct JtrAxis {
    double lastMean = 0;
    double steps[2] = {0, 0};  // the last two mean steps, newest first
    int run = 0;               // same-direction run length
    int oscillation = 0;
};

// The jitter stage's phases. A stroke spends its first 7 samples filling the
// 5-sample window and the median ring; then every sample is judged for
// dwelling; after a long enough dwell the output is the filtered rest
// point until the pen moves, which replays what was held back and starts
// over from kFill.
enum class JtrPhase { kFill = 0, kWarmUp = 1, kDwellDetection = 2, kLocked = 3 };
const char *jtrPhaseName(JtrPhase phase);

struct JtrDat {
    static constexpr int kDelay = 12;
    static constexpr int kRaw = 5;
    static constexpr int kRing = 8;

    bool locked = false;
    bool replaying = false;
    JtrPhase phase = JtrPhase::kFill;
    int dwellRun = 0;
    int lockedOutputs = 0;
    double delay[kDelay][2] = {};
    int delayIndex = 0;
    double raw[kRaw][2] = {};
    int rawIndex = 0;
    double median[kRing][2] = {};
    double lowPass[kRing][2] = {};
    int e = 0;  // index of both rings
    JtrAxis axis[2];
    int toReplay = 0;
};

// The shared state, for tests that look inside.
const JtrDat &jtrState();

void jtrProcInit();
// Processes one pen-down sample, perhaps replacing its coordinates; the
// number of samples still to replay (call again, feeding the result back).
int jtrProc(double &x, double &y);

} // namespace vantor
