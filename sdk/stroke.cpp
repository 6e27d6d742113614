#include "stroke.h"

#include "jitter.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace vantor {

namespace {

std::atomic<bool> filterOn{true};
std::atomic<bool> smoothingOn{true};

// Distances are in board units, steps per sample.
constexpr double kFirstStepLimit = 20;         // the second point of a stroke, from the first
constexpr double kStepShareOfMaxJump = 12;     // a step is always allowed max_jump / 12 ...
constexpr double kStepGrowth = 3.9;            // ... or 3.9 times the step before it
constexpr double kHoldRadius = 50;             // per held point, around a lone first point
constexpr int kHeldToRestart = 4;              // held points that prove the pen has moved
constexpr double kSplittingJump = 500;         // a confirmed jump this far splits the stroke
constexpr double kInCircleTolerance = 0.05;
constexpr double kCentroidCorrectionSpan = 30; // the neighbours' span below which a point may be pulled in
constexpr double kEllipseFactor = 1.55;
constexpr double kThreePointJumpShare = 1.65;  // of max_jump: the farthest of three points
constexpr double kFlushStepShare = 3.3;        // of max_jump: the last point when a stroke ends

enum InfoBits {
    kHasMain = 1 << 0, kMain = 1 << 1,
    kHasSecondary = 1 << 2, kSecondary = 1 << 3,
    kHasTip = 1 << 4, kTip = 1 << 5,
    kHasColor = 1 << 6,
};

Stroke::Sample toSample(const BoardPoint &p)
{
    Stroke::Sample s{p.x, p.y, p.state, p.validity, p.tag, -1, 0, 0, p.sequence};
    if (p.location.has_location())
        s.location = p.location.location();
    const wbapi::PenInfo &info = p.info;
    if (info.has_is_main_button_down())
        s.infoBits |= kHasMain | (info.is_main_button_down() ? kMain : 0);
    if (info.has_is_secondary_button_down())
        s.infoBits |= kHasSecondary | (info.is_secondary_button_down() ? kSecondary : 0);
    if (info.has_is_tip_down())
        s.infoBits |= kHasTip | (info.is_tip_down() ? kTip : 0);
    if (info.has_color()) {
        s.infoBits |= kHasColor;
        s.color = info.color();
    }
    return s;
}

BoardPoint toBoardPoint(const Stroke::Sample &s)
{
    BoardPoint p;
    p.x = s.x;
    p.y = s.y;
    p.state = s.state;
    p.validity = s.validity;
    p.tag = s.tag;
    p.sequence = s.sequence;
    if (s.location >= 0)
        p.location.set_location(wbapi::PodLocation::Location(s.location));
    if (s.infoBits & kHasMain)
        p.info.set_is_main_button_down(s.infoBits & kMain);
    if (s.infoBits & kHasSecondary)
        p.info.set_is_secondary_button_down(s.infoBits & kSecondary);
    if (s.infoBits & kHasTip)
        p.info.set_is_tip_down(s.infoBits & kTip);
    if (s.infoBits & kHasColor)
        p.info.set_color(wbapi::PenInfo::Color(s.color));
    return p;
}

double distance(const Stroke::Sample &a, const Stroke::Sample &b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// x and y of a·p + (1 − a)·q; the other fields of p.
Stroke::Sample blend(const Stroke::Sample &p, double a, const Stroke::Sample &q)
{
    Stroke::Sample r = p;
    r.x = a * p.x + (1 - a) * q.x;
    r.y = a * p.y + (1 - a) * q.y;
    return r;
}

} // namespace

bool SetFilterStatus(FILTER_STATUSe status)
{
    return filterOn.exchange(status == FILTER_ON);
}

bool SetSmoothingStatus(SMOOTHING_STATUSe status)
{
    return smoothingOn.exchange(status == SMOOTHING_ON);
}

Stroke::Stroke()
{
    myDequeInit(&window_, sizeof(Sample));
    myDequeInit(&output_, sizeof(Sample));
}

Stroke::~Stroke()
{
    myDequeFree(&window_);
    myDequeFree(&output_);
}

void Stroke::AddPoint(const BoardPoint &point)
{
    AddSample(toSample(point));
}

void Stroke::AddSample(Sample p)
{
    if (p.state == kPenUp) {
        jtrProcInit();
        AddPoint_0(p);
        return;
    }
    int replay = jtrProc(p.x, p.y);
    if (jtrState().phase == JtrPhase::kLocked) {
        // The rest point goes on in the sample's place.
        Decide(p, FilterDecision::kLocked);
        p.sequence = 0;
    }
    AddPoint_0(p);
    while (replay > 0) {
        // What the jitter stage held back, replayed: not this sample.
        p.sequence = 0;
        replay = jtrProc(p.x, p.y);
        AddPoint_0(p);
    }
}

void Stroke::Decide(const Sample &s, FilterDecision decision)
{
    if (diagnostics_ && s.sequence)
        diagnostics_->OnFilterDecision(s.sequence, decision);
}

void Stroke::DropHeld()
{
    for (int i = 0; i < held_count_; ++i)
        Decide(held_[i], FilterDecision::kRejectedJump);
    held_count_ = 0;
}

BoardPoint Stroke::GetOutputPoint()
{
    Sample s;
    if (!myDequePopFront(&output_, &s))
        return BoardPoint();
    s.x *= scale_;
    s.y *= scale_;
    if (logging_) {
        if (std::FILE *log = std::fopen("c:\\log.txt", "a")) {
            std::fprintf(log, "%.1f,%.1f", s.x, s.y);
            std::fclose(log);
        }
    }
    return toBoardPoint(s);
}

void Stroke::AddPoint_0(Sample p)
{
    p.x /= scale_;
    p.y /= scale_;
    may_correct_ = true;
    if (p.state != kPenDown) {
        FlushStroke();
        Decide(p, FilterDecision::kPassed);
        Push(&output_, p);
        return;
    }
    flushing_ = false;
    if (filterOn) {
        Stage1DistanceChecks(p);
    } else {
        p.validity = kValidityUnchecked;
        Push(&window_, p);
    }
    if (smoothingOn) {
        SmoothValidPts();
    } else {
        Sample front;
        while (windowCount() > 0 && At(0).validity > 0) {
            PopFront(&front);
            Decide(front, FilterDecision::kPassed);
            Push(&output_, front);
        }
    }
}

void Stroke::Push(myDeque *queue, const Sample &s)
{
    // The filter keeps far fewer samples in each queue than it holds; a full
    // one would lose this sample, which must not go unnoticed.
    if (!myDequePushBack(queue, &s))
        std::fprintf(stderr, "stroke filter: the %s queue is full; the sample at (%g, %g) is lost\n",
                     queue == &output_ ? "output" : "window", s.x, s.y);
}

void Stroke::PopFront(Sample *out)
{
    [[maybe_unused]] const bool popped = myDequePopFront(&window_, out);
    assert(popped && "the window was empty");
}

void Stroke::RemoveAt(int i)
{
    Decide(At(i), FilterDecision::kRejectedSpike);  // only the spike checks remove
    [[maybe_unused]] const bool removed = myDequeRemoveElementAt(&window_, i);
    assert(removed && "no such sample in the window");
}

void Stroke::Hold(const Sample &p)
{
    if (held_count_ < kHeldPoints) {
        held_[held_count_++] = p;
        Decide(p, FilterDecision::kHeld);
    } else {
        Decide(p, FilterDecision::kRejectedJump);
    }
}

bool Stroke::PastDistances(int k, const Sample &p)
{
    if (k < -1)
        return true;
    const double d = distance(At(k + 1), p);
    if (k == -1)
        return d < kFirstStepLimit;
    return d < max_jump_ && d <= std::max(max_jump_ / kStepShareOfMaxJump, kStepGrowth * distance(At(k), At(k + 1)));
}

// Where a new pen-down point p goes, by the window and the points held back
// after a suspected jump (n = points in the window, held = held_count_):
//
//   n = 0                                   -> window (the stroke's first point)
//   n = 1, near the first point             -> window, held points dropped
//   n = 1, far, held > 1                    -> jump confirmed: restart from p
//   n = 1, far, held <= 1                   -> held
//   n >= 2, near by the wider step (300)
//          of the last point                -> window, held points dropped
//          of the one before only, held >= 4 -> dropped
//          of the one before only, held < 4  -> held
//   n >= 2, far from both, held >= 4        -> restart from the 4 held points
//                                              and p (a pen-up first when the
//                                              jump is over 500)
//   n >= 2, far from both, held < 4         -> held
void Stroke::Stage1DistanceChecks(Sample p)
{
    p.validity = kValidityRejected;
    const int n = windowCount();
    if (n == 0) {
        p.validity = kValidityValid;
        Push(&window_, p);
        return;
    }
    if (n == 1) {
        if (distance(At(0), p) < kHoldRadius * (held_count_ + 1)) {
            Push(&window_, p);
            DropHeld();
            StreamDistanceChecks();
        } else if (held_count_ > 1) {
            // The jump is confirmed: the stroke goes on from here.
            max_jump_ = kRecoveringMaxJump;
            held_count_ = 1;
            AddSample(p);
            if (windowCount() <= 1) {
                myDequeClear(&window_);
                AddSample(p);
            }
            StreamDistanceChecks();
        } else {
            Hold(p);
        }
        return;
    }

    if (PastDistances(n - 2, p) || PastDistances(n - 3, p)) {
        // Judged again with the wider step: a pen that speeds up after a
        // slow start is still drawing, not jumping.
        max_jump_ = kRecoveringMaxJump;
        if (PastDistances(n - 2, p)) {
            Push(&window_, p);
            DropHeld();
            max_jump_ = kMaxJump;
            StreamDistanceChecks();
        } else if (held_count_ >= kHeldToRestart) {
            Decide(p, FilterDecision::kRejectedJump);
            StreamDistanceChecks();
        } else {
            Hold(p);
        }
        return;
    }

    if (held_count_ < kHeldToRestart) {
        Hold(p);
        return;
    }
    // The pen has really moved: restart from the held points.
    const Sample held[kHeldToRestart] = {held_[0], held_[1], held_[2], held_[3]};
    if (distance(At(n - 1), held[1]) > kSplittingJump) {
        Sample up = p;
        up.state = kPenUp;
        AddSample(up);  // a jump this far splits the stroke
    }
    myDequeClear(&window_);
    held_count_ = 0;
    max_jump_ = kRecoveringMaxJump;
    for (const Sample &h : held)
        AddSample(h);
    AddSample(p);
    max_jump_ = kMaxJump;
    StreamDistanceChecks();
}

bool Stroke::InCircle(int i)
{
    for (;;) {
        const Sample &a = At(i - 1), &c = At(i + 1);
        Sample &b = At(i);
        const Sample mid{(a.x + c.x) / 2, (a.y + c.y) / 2, 0, 0, 0, -1, 0, 0, 0};
        const double r = distance(b, mid);
        const double m = distance(a, c);
        if (2 * r <= m + kInCircleTolerance)
            return true;
        if (!may_correct_)
            return false;
        may_correct_ = false;
        if (m >= kCentroidCorrectionSpan)
            return false;
        b.x = (a.x + b.x + c.x) / 3;  // one centroid correction
        b.y = (a.y + b.y + c.y) / 3;
    }
}

bool Stroke::Ellipse(int i)
{
    return (distance(At(i - 1), At(i + 1)) + 1) * kEllipseFactor >= distance(At(i), At(i + 1)) + distance(At(i - 1), At(i));
}

void Stroke::StreamDistanceChecks()
{
    const int n = windowCount();
    const int a = n - 2;
    if (!flushing_) {
        if (n < 3)
            return;
        if (n == 3) {
            const double d01 = distance(At(0), At(1)), d12 = distance(At(1), At(2)), d02 = distance(At(0), At(2));
            int candidate = d12 < d01 ? 0 : 2;
            const int nearer = candidate == 0 ? 2 : 0;
            const bool near = distance(At(candidate), At(1)) < d02;
            const double h = near ? 0 : distance(At(nearer), At(1));
            const double l = near ? d02 : d01;
            if (d02 < h)
                candidate = 1;
            const bool inCircle = InCircle(1);
            const bool middleFits = inCircle && Ellipse(1);
            if (l >= max_jump_ / kThreePointJumpShare || (d02 < h && !middleFits)) {
                RemoveAt(candidate);
            } else {
                At(0).validity = kValidityValid;
                At(1).validity = kValidityValid;
            }
            return;
        }
        At(a).validity = (InCircle(a) && Ellipse(a)) ? kValidityValid : kValidityRejected;
        if (At(a).validity == kValidityRejected)
            RemoveAt(a);
        return;
    }

    switch (n) {
    case 0:
        return;
    case 1:
        At(0).validity = kValidityValid;
        return;
    case 2:
        At(0).validity = kValidityValid;
        At(1).validity = kValidityValid;
        return;
    case 3:
        At(2).validity = kValidityValid;
        return;
    default:
        break;
    }
    At(a).validity = (InCircle(a) && Ellipse(a)) ? kValidityValid : kValidityRejected;
    const double limit = max_jump_ / kFlushStepShare;
    const double toNearer = std::min(distance(At(n - 1), At(n - 3)), distance(At(n - 1), At(a)));
    if (toNearer < limit) {
        At(n - 1).validity = kValidityValid;
    } else {
        RemoveAt(n - 1);
        At(a).validity = distance(At(n - 3), At(a)) < limit ? kValidityValid : kValidityRejected;
    }
    if (At(a).validity == kValidityRejected)
        RemoveAt(a);
}

Stroke::Sample Stroke::FilterN(int first, int n)
{
    if (n == 0 || windowCount() < first + n)
        return At(first + n / 2);
    const Sample &z = At(((n + 1) & ~1) - 3);
    static constexpr double kFiveWeights[] = {0, 0.5, 1.0, 2.5};
    double sumW = 0, sumX = 0, sumY = 0;
    for (int i = 1; i < n; ++i) {
        const Sample &s = At(first + i);
        const double L = distance(z, s) + 50;
        double w = (0.5 * L + 65536) / L;
        if (n == 5)
            w *= kFiveWeights[i - 1];
        sumW += w;
        sumX += w * s.x;
        sumY += w * s.y;
    }
    Sample result = z;
    result.x = sumX / sumW;
    result.y = sumY / sumW;
    return result;
}

BoardPoint Stroke::FilterNPoints(int first, int n)
{
    return toBoardPoint(FilterN(first, n));
}

Stroke::Sample Stroke::SmoothIndex(int i)
{
    const int n = windowCount();
    if (i < n - 2) {
        if (i == 0)
            return blend(At(0), 0.9, At(1));
        if (i == 1)
            return FilterN(0, 3);
        return FilterN(i - 2, 5);
    }
    if (flushing_) {
        if (i == 0 && n > 1)
            return blend(At(0), 0.8, At(1));
        if (i == n - 1)
            return n > 1 ? blend(At(i), 0.9, At(n - 2)) : At(i);
        return FilterN(i - 1, 3);
    }
    return At(i);
}

void Stroke::SmoothValidPts()
{
    int i = 0;
    while (i < windowCount() - 2 || (flushing_ && i < windowCount())) {
        if (At(i).validity < kValidityEmitted) {
            const Sample smoothed = SmoothIndex(i);
            Push(&output_, smoothed);
            At(i).validity = kValidityEmitted;
            Decide(At(i), FilterDecision::kPassed);
        }
        if (i > 1)
            PopFront(nullptr);
        else
            ++i;
    }
}

void Stroke::FlushStroke()
{
    if (windowCount() == 1) {
        Sample only;
        PopFront(&only);
        if (only.validity < kValidityEmitted)
            Decide(only, FilterDecision::kPassed);
        Push(&output_, only);
        return;
    }
    flushing_ = true;
    StreamDistanceChecks();
    SmoothValidPts();
    flushing_ = false;
    held_count_ = 0;
    myDequeClear(&window_);
}

void Stroke::setWindowForTest(const BoardPoint *points, int count)
{
    myDequeClear(&window_);
    for (int i = 0; i < count; ++i) {
        const Sample s = toSample(points[i]);
        Push(&window_, s);
    }
}

} // namespace vantor
