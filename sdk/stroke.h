// The stroke filter: cleans the board points of one board before they
// become client events. Hover jitter is suppressed (jitter.h), jumps and
// spikes are rejected, accepted points are smoothed by their neighbours,
// and a pen-up flushes the stroke. A point may leave later than it came,
// several may leave at once, rejected points never leave.
//
// Threads: the connection's read thread only.
#pragma once

#include "board_point.h"
#include "myDeque.h"
#include "pen_diagnostics.h"

namespace vantor {

enum FILTER_STATUSe { FILTER_OFF = 0, FILTER_ON = 1 };
enum SMOOTHING_STATUSe { SMOOTHING_OFF = 0, SMOOTHING_ON = 1 };

// Process-wide switches, both on at load; each returns the previous state.
bool SetFilterStatus(FILTER_STATUSe status);
bool SetSmoothingStatus(SMOOTHING_STATUSe status);

class Stroke {
public:
    static constexpr int kMaxJump = 200;
    static constexpr int kRecoveringMaxJump = 300;
    static constexpr int kHeldPoints = 5;

    Stroke();
    ~Stroke();
    Stroke(const Stroke &) = delete;
    Stroke &operator=(const Stroke &) = delete;

    void AddPoint(const BoardPoint &point);
    // The next point out (a default point when none is ready).
    BoardPoint GetOutputPoint();
    bool IsOutputEmpty() const { return myDequeCount(&output_) == 0; }
    void StartPointLogging() { logging_ = true; }
    void StopPointLogging() { logging_ = false; }
    void FlushStroke();
    // Where the filter's decisions on each sample go while set (null: nowhere).
    void SetDiagnostics(PenDiagnosticsSink *sink) { diagnostics_ = sink; }

    // Looking inside, for tests.
    int windowCount() const { return myDequeCount(&window_); }
    int heldCount() const { return held_count_; }
    int maxJump() const { return max_jump_; }
    BoardPoint FilterNPoints(int first, int n);
    void setWindowForTest(const BoardPoint *points, int count);

    // A board point as the queues keep it: plain bytes.
    struct Sample {
        double x, y;
        int state, validity, tag;
        int location;  // -1: none
        int infoBits;  // presence and value of the pen flags and colour
        int color;
        unsigned sequence;  // of its packet; 0 for what the filter made in its place
    };

private:
    void AddPoint_0(Sample p);
    void Stage1DistanceChecks(Sample p);
    bool PastDistances(int k, const Sample &p);
    bool InCircle(int i);
    bool Ellipse(int i);
    void StreamDistanceChecks();
    Sample FilterN(int first, int n);
    Sample SmoothIndex(int i);
    void SmoothValidPts();
    void Hold(const Sample &p);
    // The queues' operations: a push into a full queue loses the sample and
    // says so; popping or removing what is not there is a programming error.
    void Push(myDeque *queue, const Sample &s);
    void PopFront(Sample *out);
    void RemoveAt(int i);
    void AddSample(Sample p);  // AddPoint for a point already in the filter's form
    Sample &At(int i) { return *static_cast<Sample *>(myDequeElementAt(&window_, i)); }
    void Decide(const Sample &s, FilterDecision decision);
    void DropHeld();  // the held samples were no jump's start: dropped

    double scale_ = 1.0;
    myDeque window_;
    myDeque output_;
    int max_jump_ = kMaxJump;
    bool flushing_ = false;
    Sample held_[kHeldPoints] = {};
    int held_count_ = 0;
    bool logging_ = false;
    bool may_correct_ = false;
    PenDiagnosticsSink *diagnostics_ = nullptr;
};

} // namespace vantor
