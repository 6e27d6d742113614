#!/usr/bin/env python3
"""Second, independent implementation of the stroke filter, for checking the
golden files of the SDK.

It takes the board points a golden case feeds to the filter (NAME.input) and
prints the events a filtered board sends to its clients, in the format of
NAME.expected.

    reference_filter.py NAME.input          print the events
    reference_filter.py --trace NAME.input  the same, with '#' lines telling
                                            which branch each point took in
                                            the distance checks and when the
                                            hover-jitter stage locks, unlocks
                                            (and why) and replays
    reference_filter.py --check DIR         compare every DIR/*.input with its
                                            DIR/*.expected; exit 1 on any
                                            difference or missing file
    reference_filter.py --selftest          hand-made cases with known output

Only the Python 3 standard library is used.

The filter in short:
  * hover-jitter stage: while the pen rests, its position is replaced by a
    low-pass filtered 5-median; when it moves again (a filtered step of
    1.1 units or more, or an oscillation seen on the raw means), the raw
    samples kept in a 12-entry delay line are replayed;
  * distance checks: a point too far from the stroke is held back; up to
    four points are held after a jump, and a fifth far point restarts the
    stroke from them (with a pen-up first when the jump exceeds 500 units);
  * smoothing: each point leaves as a distance-weighted blend of its
    neighbours, and a pen-up flushes the points still in the window.
"""

import glob
import math
import os
import sys

# ---------------------------------------------------------------------------
# Board points and the 16-slot queue


class Point:
    __slots__ = ("x", "y", "state", "validity")

    def __init__(self, x=0.0, y=0.0, state=0, validity=2):
        self.x = x
        self.y = y
        self.state = state
        self.validity = validity

    def copy(self):
        return Point(self.x, self.y, self.state, self.validity)

    def __repr__(self):
        return "(%.2f, %.2f s%d v%d)" % (self.x, self.y, self.state, self.validity)


def length(a, b):
    return math.sqrt((a.x - b.x) ** 2 + (a.y - b.y) ** 2)


class Queue:
    """Fixed pool of 16 points; a push into a full queue is ignored."""

    CAPACITY = 16

    def __init__(self):
        self.items = []

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i < 0 or i >= len(self.items):
            raise IndexError("queue element %d of %d" % (i, len(self.items)))
        return self.items[i]

    def push_back(self, p):
        if len(self.items) >= self.CAPACITY:
            return False
        self.items.append(p.copy())
        return True

    def pop_front(self):
        return self.items.pop(0)

    def remove_at(self, i):
        del self.items[i]

    def clear(self):
        self.items = []


# ---------------------------------------------------------------------------
# Hover-jitter stage

# Low-pass coefficients: y[k] = c0 x[k] + c1 x[k-1] + c2 x[k-2]
#                               - c5 y[k-1] - c6 y[k-2], output c8 y.
C0 = 1.0
C1 = -1.848498922100767
C2 = 1.0
C5 = -1.8572447114186477
C6 = 0.8715979201845268
C8 = 0.09473997785960125

DELAY = 12
DWELL_TO_LOCK = 30          # the lock comes when the still run exceeds this
STILL_LIMITS = ((7, 49.0), (6, 36.0), (5, 25.0), (4, 16.0))  # (age, squared)
MAX_LOCKED_STEP2 = 1.21     # squared filtered step that ends the lock
OSC_TO_UNLOCK = 4
SETTLE_RUNS = 96


def median(values):
    s = sorted(values)
    return s[(len(s) - 1) // 2]


def median_pt(samples):
    return (median([s[0] for s in samples]), median([s[1] for s in samples]))


def dist2(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2


class Jitter:
    def __init__(self, trace=None):
        self.trace = trace
        self.reset()

    def reset(self):
        self.locked = False
        self.replaying = False
        self.phase = 0
        self.dwell = 0
        self.locked_out = 0
        self.delay = [(0.0, 0.0)] * DELAY
        self.delay_idx = 0
        self.raw = [(0.0, 0.0)] * 5
        self.raw_idx = 0
        self.raw_count = 0
        self.med = [(0.0, 0.0)] * 8
        self.lp = [[0.0, 0.0] for _ in range(8)]
        self.e = 0
        self.mean = [0.0, 0.0]
        self.step = [0.0, 0.0]       # last step of the raw mean, per axis
        self.step_before = [0.0, 0.0]
        self.run = [0, 0]            # same-direction run length, per axis
        self.osc = [0, 0]            # oscillation counter, per axis
        self.to_replay = 0

    def _say(self, text):
        if self.trace:
            self.trace("jitter: " + text)

    def _store_raw(self, p):
        self.raw[self.raw_idx] = (p.x, p.y)
        self.raw_idx = (self.raw_idx + 1) % 5

    def _raw_mean(self, axis):
        total = 0.0
        for s in self.raw:
            total += s[axis]
        return total / 5

    def _lowpass_at(self, k):
        m = self.med
        y = self.lp
        out = [0.0, 0.0]
        for a in (0, 1):
            out[a] = (C0 * m[k][a] + C1 * m[(k - 1) % 8][a] + C2 * m[(k - 2) % 8][a]
                      - C5 * y[(k - 1) % 8][a] - C6 * y[(k - 2) % 8][a])
        y[k] = out

    def process(self, p):
        """Runs one sample; may replace p's coordinates. Returns how many
        samples are still to replay."""
        self.delay[self.delay_idx] = (p.x, p.y)
        self.delay_idx = (self.delay_idx + 1) % DELAY

        if self.replaying:
            p.x, p.y = self.delay[self.delay_idx]
            self.delay_idx = (self.delay_idx + 1) % DELAY
            self.to_replay -= 1
            if self.to_replay == 0:
                self.replaying = False
                self.delay_idx = 0
            self._say("replay -> (%.2f, %.2f), %d left" % (p.x, p.y, self.to_replay))
            return self.to_replay

        if self.phase == 0:
            self._store_raw(p)
            self.raw_count += 1
            if self.raw_count == 5:
                r = self.raw
                self.med[0] = r[0]
                self.med[1] = r[0]
                self.med[2] = median_pt(r[0:3])
                self.med[3] = median_pt(r[1:4])
                self.med[4] = median_pt(r)
                self.phase = 1
                self.e = 5
                self._say("warm-up")
            return 0

        if self.phase == 1:
            self._store_raw(p)
            self.med[self.e] = median_pt(self.raw)
            self.e += 1
            if self.e == 7:
                self.phase = 2
                self.dwell = 0
                self._say("dwell detection")
            return 0

        if self.phase == 2:
            return self._dwell(p)

        return self._locked(p)

    def _dwell(self, p):
        e = self.e
        self._store_raw(p)
        m = median_pt(self.raw)
        self.med[e] = m
        for a in (0, 1):
            mean = self._raw_mean(a)
            self.step_before[a] = self.step[a]
            self.step[a] = mean - self.mean[a]
            self.mean[a] = mean
        still = all(dist2(m, self.med[(e - age) % 8]) < limit for age, limit in STILL_LIMITS)
        self.dwell = self.dwell + 1 if still else 0
        if self.dwell > DWELL_TO_LOCK:
            self.phase = 3
            self.locked = True
            self.dwell = 0
            self.locked_out = 0
            # Seed the low-pass history as if it had always seen the median
            # of 7 samples back, run it over the ring up to now, and let it
            # settle on the current median.
            seed = [self.med[(e - 7) % 8][0] / C8, self.med[(e - 7) % 8][1] / C8]
            self.lp[(e - 7) % 8] = list(seed)
            self.lp[(e - 6) % 8] = list(seed)
            for back in range(5, -1, -1):
                self._lowpass_at((e - back) % 8)
            prev, cur = self.lp[(e - 1) % 8], self.lp[e]
            for _ in range(SETTLE_RUNS):
                nxt = [C0 * m[a] + C1 * m[a] + C2 * m[a] - C5 * cur[a] - C6 * prev[a] for a in (0, 1)]
                prev, cur = cur, nxt
            self.lp[(e - 1) % 8] = prev
            self.lp[e] = cur
            self._say("lock at (%.2f, %.2f), median (%.2f, %.2f)" % (p.x, p.y, m[0], m[1]))
        self.e = (e + 1) % 8
        return 0

    def _locked(self, p):
        # Oscillation watch on the mean of the raw samples before this one.
        for a in (0, 1):
            mean = self._raw_mean(a)
            step = mean - self.mean[a]
            if step * self.step[a] <= 0:
                if 4 <= self.run[a] <= 11:
                    self.osc[a] += 1
                else:
                    self.osc[a] = 0
                self.run[a] = 0
            else:
                self.run[a] += 1
            self.step_before[a] = self.step[a]
            self.step[a] = step
            self.mean[a] = mean
        e = self.e
        self._store_raw(p)
        self.med[e] = median_pt(self.raw)
        self._lowpass_at(e)
        cur, prev = self.lp[e], self.lp[(e - 1) % 8]
        dx = C8 * (cur[0] - prev[0])
        dy = C8 * (cur[1] - prev[1])
        step2 = dx * dx + dy * dy
        steady = step2 < MAX_LOCKED_STEP2
        calm = self.osc[0] < OSC_TO_UNLOCK and self.osc[1] < OSC_TO_UNLOCK
        if steady and calm:
            p.x = C8 * cur[0]
            p.y = C8 * cur[1]
            self.e = (e + 1) % 8
            self.locked_out += 1
            return 0
        reasons = []
        if not steady:
            reasons.append("step %.3f" % math.sqrt(step2))
        if not calm:
            reasons.append("oscillation x%d y%d" % (self.osc[0], self.osc[1]))
        self.phase = 0
        self.raw_idx = 0
        self.raw_count = 0
        self.e = 0
        self.locked = False
        self.replaying = True
        self.to_replay = DELAY if self.locked_out > 0 else 1
        self._say("unlock by %s after %d locked outputs at (%.2f, %.2f), %d to replay"
                  % (" and ".join(reasons), self.locked_out, p.x, p.y, self.to_replay))
        return self.to_replay


# ---------------------------------------------------------------------------
# Distance checks and smoothing


class Stroke:
    def __init__(self, trace=None, recheck_step3=True):
        self.trace = trace
        # The step-3 acceptance test is evaluated again once max_jump has
        # been raised to 300. False gives the old behaviour, which reused the
        # result computed with 200 (kept to show that the self-test tells
        # them apart).
        self.recheck_step3 = recheck_step3
        self.jitter = Jitter(trace)
        self.scale = 1.0
        self.window = Queue()
        self.output = Queue()
        self.max_jump = 200
        self.flushing = False
        self.held = [Point() for _ in range(5)]
        self.held_count = 0
        self.may_correct = False
        self.depth = 0

    def _say(self, text):
        if self.trace:
            self.trace("  " * self.depth + text)

    # -- entry ---------------------------------------------------------------

    def add_point(self, q):
        p = q.copy()
        self.depth += 1
        try:
            if p.state == 2:
                self.jitter.reset()
                self._add_point_0(p)
                return
            left = self.jitter.process(p)
            self._add_point_0(p)
            while left > 0:
                left = self.jitter.process(p)
                self._add_point_0(p)
        finally:
            self.depth -= 1

    def _add_point_0(self, p):
        p.x /= self.scale
        p.y /= self.scale
        self.may_correct = True
        if p.state == 1:
            self.flushing = False
            self._stage1(p)
            self._smooth_valid_points()
        else:
            self.flush_stroke()
            self._emit(p)

    def _emit(self, p):
        if not self.output.push_back(p):
            self._say("output queue full: (%.2f, %.2f) lost" % (p.x, p.y))

    def get_output_point(self):
        if len(self.output) == 0:
            return Point(0.0, 0.0, 0, 2)
        p = self.output.pop_front()
        p.x *= self.scale
        p.y *= self.scale
        return p

    # -- outlier rejection ---------------------------------------------------

    def _past_distances(self, k, p):
        if k < -1:
            return True
        w = self.window
        d = length(w[k + 1], p)
        if k == -1:
            return d < 20
        # max_jump is an integer: max_jump / 12 divides as integers.
        return d < self.max_jump and d <= max(self.max_jump // 12, 3.9 * length(w[k], w[k + 1]))

    def _hold(self, p, why):
        self.held[self.held_count] = p.copy()
        self.held_count += 1
        self._say("stage1 %s: hold (%.2f, %.2f), %d held" % (why, p.x, p.y, self.held_count))

    def _stage1(self, p):
        p.validity = 0
        w = self.window
        n = len(w)
        if n == 0:
            p.validity = 1
            w.push_back(p)
            self._say("stage1 first: (%.2f, %.2f) starts the window" % (p.x, p.y))
            return
        if n == 1:
            if length(w[0], p) < 50 * self.held_count + 50:
                self._say("stage1 second: accept (%.2f, %.2f)" % (p.x, p.y))
                w.push_back(p)
                self.held_count = 0
                self._stream_checks()
            elif self.held_count > 1:
                self._say("stage1 second: jump confirmed, restart from (%.2f, %.2f)" % (p.x, p.y))
                self.max_jump = 300
                self.held_count = 1
                self.add_point(p)
                if len(w) <= 1:
                    w.clear()
                    self.add_point(p)
                self._stream_checks()
            else:
                self._hold(p, "second")
            return
        near_first = self._past_distances(n - 2, p)
        if near_first or self._past_distances(n - 3, p):
            self.max_jump = 300
            near_last = self._past_distances(n - 2, p) if self.recheck_step3 else near_first
            if near_last:
                self._say("stage1 near: accept (%.2f, %.2f)%s" % (
                    p.x, p.y, "" if near_first else " only on the repeated test with max_jump 300"))
                w.push_back(p)
                self.held_count = 0
                self.max_jump = 200
                self._stream_checks()
            elif self.held_count > 3:
                self._say("stage1 near: drop (%.2f, %.2f) after 4 held" % (p.x, p.y))
                self._stream_checks()
            else:
                self._hold(p, "near")
            return
        if self.held_count > 3:
            split = length(w[n - 1], self.held[1]) > 500
            self._say("stage1 far: restart from the 4 held points and (%.2f, %.2f)%s"
                      % (p.x, p.y, ", with a pen-up first" if split else ", no pen-up"))
            if split:
                p.state = 2
                self.add_point(p)
                p.state = 1
            w.clear()
            self.held_count = 0
            self.max_jump = 300
            for i in range(4):
                self.add_point(self.held[i])
            self.add_point(p)
            self.max_jump = 200
            self._stream_checks()
        else:
            self._hold(p, "far")

    def _in_circle(self, i):
        w = self.window
        a, b, c = w[i - 1], w[i], w[i + 1]
        mx, my = (a.x + c.x) / 2, (a.y + c.y) / 2
        r = math.sqrt((b.x - mx) ** 2 + (b.y - my) ** 2)
        m = length(a, c)
        if 2 * r <= m + 0.05:
            return True
        if self.may_correct:
            self.may_correct = False
            if m < 30:
                b.x = (a.x + b.x + c.x) / 3
                b.y = (a.y + b.y + c.y) / 3
                return self._in_circle(i)
        return False

    def _ellipse(self, i):
        w = self.window
        return (length(w[i - 1], w[i + 1]) + 1) * 1.55 >= length(w[i], w[i + 1]) + length(w[i - 1], w[i])

    def _stream_checks(self):
        w = self.window
        n = len(w)
        a = n - 2
        if not self.flushing:
            if n < 3:
                return
            if n == 3:
                d01 = length(w[0], w[1])
                d12 = length(w[1], w[2])
                d02 = length(w[0], w[2])
                if d12 < d01:
                    cand, cand_d, other_d = 0, d01, d12
                else:
                    cand, cand_d, other_d = 2, d12, d01
                near = cand_d < d02
                h = 0.0 if near else other_d
                l = d02 if near else d01
                if d02 < h:
                    cand = 1
                ic = self._in_circle(1)
                if l >= self.max_jump / 1.65 or (d02 < h and not (ic and self._ellipse(1))):
                    self._say("stream: remove window[%d] of 3" % cand)
                    w.remove_at(cand)
                else:
                    w[0].validity = 1
                    w[1].validity = 1
                return
            ok = self._in_circle(a) and self._ellipse(a)
            w[a].validity = 1 if ok else 0
            if not ok:
                self._say("stream: remove window[%d] of %d" % (a, n))
                w.remove_at(a)
            return
        # flushing
        if n == 1:
            w[0].validity = 1
        elif n == 2:
            w[0].validity = 1
            w[1].validity = 1
        elif n == 3:
            w[2].validity = 1
        elif n >= 4:
            w[a].validity = 1 if (self._in_circle(a) and self._ellipse(a)) else 0
            last = w[n - 1]
            near = min(length(last, w[n - 3]), length(last, w[a]))
            if near < self.max_jump / 3.3:
                last.validity = 1
            else:
                self._say("stream flush: remove the last point")
                w.remove_at(n - 1)
                w[a].validity = 1 if length(w[n - 3], w[a]) < self.max_jump / 3.3 else 0
            if w[a].validity == 0:
                self._say("stream flush: remove window[%d]" % a)
                w.remove_at(a)

    # -- smoothing -----------------------------------------------------------

    def _filter_n_points(self, first, n):
        w = self.window
        if n == 0 or len(w) < first + n:
            return w[first + n // 2].copy()
        z = w[(n + 1) // 2 * 2 - 3]
        sw = sx = sy = 0.0
        for i in range(1, n):
            q = w[first + i]
            L = length(z, q) + 50
            wt = (0.5 * L + 65536) / L
            if n == 5:
                wt *= (0.0, 0.5, 1.0, 2.5)[i - 1]
            sw += wt
            sx += wt * q.x
            sy += wt * q.y
        r = z.copy()
        r.x = sx / sw
        r.y = sy / sw
        return r

    def _blend(self, i, j, f):
        w = self.window
        r = w[i].copy()
        r.x = f * w[i].x + (1 - f) * w[j].x
        r.y = f * w[i].y + (1 - f) * w[j].y
        return r

    def _blend2(self, i, fi, j, fj):
        w = self.window
        r = w[i].copy()
        r.x = fi * w[i].x + fj * w[j].x
        r.y = fi * w[i].y + fj * w[j].y
        return r

    def _smooth_index(self, i):
        n = len(self.window)
        if i < n - 2:
            if i == 0:
                return self._blend2(0, 0.9, 1, 0.1)
            if i == 1:
                return self._filter_n_points(0, 3)
            return self._filter_n_points(i - 2, 5)
        if self.flushing:
            if i == 0 and n > 1:
                return self._blend2(0, 0.8, 1, 0.2)
            if i == n - 1:
                if n == 1:
                    return self.window[i].copy()
                return self._blend2(i, 0.9, n - 2, 0.1)
            return self._filter_n_points(i - 1, 3)
        return self.window[i].copy()

    def _smooth_valid_points(self):
        i = 0
        while True:
            n = len(self.window)
            if not (i < (n if self.flushing else n - 2)):
                break
            if self.window[i].validity < 6:
                self._emit(self._smooth_index(i))
                self.window[i].validity = 10
            if i > 1:
                self.window.pop_front()
            else:
                i += 1

    def flush_stroke(self):
        if len(self.window) == 1:
            self._emit(self.window[0])
            self.window.clear()
            return
        self.flushing = True
        self._stream_checks()
        self._smooth_valid_points()
        self.flushing = False
        self.held_count = 0
        self.window.clear()


# ---------------------------------------------------------------------------
# Board: filtered points become events


class Board:
    def __init__(self, trace=None, recheck_step3=True):
        self.stroke = Stroke(trace, recheck_step3)
        self.last_state = None
        self.events = []

    def process(self, p):
        self.stroke.add_point(p)
        while len(self.stroke.output) > 0:
            self._output(self.stroke.get_output_point())

    def _output(self, p):
        if p.state == 2:
            kind = "PEN_UP"
        elif p.state == 1:
            kind = "PEN_MOVE" if self.last_state == 1 else "PEN_DOWN"
        else:
            kind = "UNKNOWN"
        self.last_state = p.state
        self.events.append((kind, p.x, p.y))


def format_event(ev):
    return "%s %.2f %.2f" % ev


# ---------------------------------------------------------------------------
# Files


def read_input(path):
    points = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            if len(parts) != 3 or parts[0] not in ("1", "2"):
                raise ValueError("%s:%d: expected 'S X Y' with S 1 or 2: %r" % (path, number, line))
            points.append(Point(float(parts[1]), float(parts[2]), int(parts[0]), 2))
    return points


def run_points(points, trace=None, recheck_step3=True):
    """Events of one case; the jitter state starts afresh, as it does for
    every case of the golden test."""
    board = Board(trace, recheck_step3)
    for p in points:
        board.process(p)
    return board.events


def parse_event_line(line):
    parts = line.split()
    if len(parts) != 3:
        return None
    try:
        return (parts[0], float(parts[1]), float(parts[2]))
    except ValueError:
        return None


def compare(expected_lines, events, tolerance=0.011):
    """Returns None when they agree, else (line number, expected, ours)."""
    for k in range(max(len(expected_lines), len(events))):
        exp = expected_lines[k] if k < len(expected_lines) else "<end of file>"
        ours = format_event(events[k]) if k < len(events) else "<no more events>"
        if k >= len(expected_lines) or k >= len(events):
            return (k + 1, exp, ours)
        parsed = parse_event_line(exp)
        if parsed is None:
            return (k + 1, exp, ours)
        kind, x, y = parsed
        if kind != events[k][0] or abs(x - events[k][1]) > tolerance or abs(y - events[k][2]) > tolerance:
            return (k + 1, exp, ours)
    return None


def check_dir(directory):
    def names(ext):
        return {os.path.basename(f)[:-len(ext)] for f in glob.glob(os.path.join(directory, "*" + ext))}

    inputs, expects, descs = names(".input"), names(".expected"), names(".desc")
    failures = 0
    if not (inputs | expects | descs):
        print("no cases in %s" % directory)
        return 1
    for name in sorted(inputs | expects | descs):
        if name not in inputs:
            print("FAIL %s: %s.input is missing" % (name, name))
            failures += 1
            continue
        if name not in expects:
            print("FAIL %s: %s.expected is missing" % (name, name))
            failures += 1
            continue
        try:
            events = run_points(read_input(os.path.join(directory, name + ".input")))
        except (ValueError, IndexError) as err:
            print("FAIL %s: %s" % (name, err))
            failures += 1
            continue
        with open(os.path.join(directory, name + ".expected")) as f:
            expected_lines = [l.rstrip("\n") for l in f if l.strip()]
        diff = compare(expected_lines, events)
        if diff is None:
            print("ok %s" % name)
        else:
            failures += 1
            print("FAIL %s line %d: expected '%s', reference '%s'" % (name, diff[0], diff[1], diff[2]))
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# Self-test


def _line(points_x, y=500.0):
    pts = [Point(float(x), y, 1) for x in points_x]
    pts.append(Point(float(points_x[-1]), y, 2))
    return pts


def selftest():
    failures = []

    def expect(what, cond, detail=""):
        print("%s %s%s" % ("ok" if cond else "FAIL", what, (": " + detail) if (detail and not cond) else ""))
        if not cond:
            failures.append(what)

    # A pen speeding up after a short step: at 150 the last step (132 -> 150,
    # 18 units) is too long for max_jump 200 (limit 200/12 = 16) but fits once
    # the test is repeated with 300 (limit 25). Every point must come out:
    # PEN_DOWN, 9 PEN_MOVE, PEN_UP. Reusing the result obtained with 200
    # holds 150 and the two points after it, and one of them is lost.
    xs = [100, 110, 120, 130, 132, 150, 160, 170, 180, 190]
    events = run_points(_line(xs))
    kinds = [e[0] for e in events]
    expect("speeding-up line gives 11 events", len(events) == 11, "%d: %s" % (len(events), events))
    expect("speeding-up line: PEN_DOWN, 9 PEN_MOVE, PEN_UP",
           kinds == ["PEN_DOWN"] + ["PEN_MOVE"] * 9 + ["PEN_UP"], str(kinds))
    expect("speeding-up line: pen-up at the last point",
           events[-1][1:] == (190.0, 500.0), str(events[-1]))
    expect("speeding-up line stays on y = 500", all(abs(e[2] - 500.0) < 1e-9 for e in events))
    # First point: 0.9 * 100 + 0.1 * 110. Second: window 100, 110, 120 with
    # 110 weighted (25 + 65536) / 50 and 120 weighted (30 + 65536) / 60.
    w1, w2 = 65561.0 / 50, 65566.0 / 60
    expect("speeding-up line: first two points smoothed",
           abs(events[0][1] - 101.0) < 1e-9 and abs(events[1][1] - (w1 * 110 + w2 * 120) / (w1 + w2)) < 1e-9,
           str(events[:2]))
    old = run_points(_line(xs), recheck_step3=False)
    expect("the same line without the repeated test gives 9 events", len(old) == 9, "%d" % len(old))

    # One pen-down point then pen-up: exactly those two points.
    events = run_points([Point(10.0, 20.0, 1), Point(10.0, 20.0, 2)])
    expect("single point: PEN_DOWN then PEN_UP, unchanged",
           events == [("PEN_DOWN", 10.0, 20.0), ("PEN_UP", 10.0, 20.0)], str(events))

    # A stray sample 150 units off a line of points 5 apart is held, then
    # dropped; it never shows.
    pts = [Point(1000.0 + 5 * k, 1000.0, 1) for k in range(11)]
    pts.append(Point(1055.0, 1150.0, 1))
    pts += [Point(1055.0 + 5 * k, 1000.0, 1) for k in range(10)]
    pts.append(Point(1100.0, 1000.0, 2))
    events = run_points(pts)
    expect("stray sample never output", all(abs(e[2] - 1000.0) < 1e-6 for e in events), str(events))
    expect("stray sample: one stroke", [e[0] for e in events].count("PEN_DOWN") == 1)

    # A jump of 2000 units confirmed by five far points splits the stroke
    # (pen-up at the fifth far point, then a new PEN_DOWN); a jump of 350
    # restarts it from the held points without a pen-up.
    for jump, splits in ((2000, True), (350, False)):
        pts = [Point(1000.0 + 5 * k, 1000.0, 1) for k in range(11)]
        pts += [Point(1050.0 + jump + 5 * k, 1000.0, 1) for k in range(7)]
        pts.append(Point(1050.0 + jump + 30, 1000.0, 2))
        events = run_points(pts)
        kinds = [e[0] for e in events]
        expect("jump of %d: %s" % (jump, "split" if splits else "not split"),
               kinds.count("PEN_UP") == (2 if splits else 1) and kinds.count("PEN_DOWN") == (2 if splits else 1),
               str(events))
        far = [e for e in events if e[1] > 1050.0 + jump - 1]
        expect("jump of %d: the far points come out" % jump, len(far) >= 6, str(events))

    # A pen resting still: after the 7-sample warm-up and 31 still samples
    # the jitter stage locks; a long move then unlocks it by the step test
    # and 12 samples are replayed.
    lines = []
    pts = [Point(500.0, 500.0, 1) for _ in range(60)]
    pts += [Point(500.0 + 4 * k, 500.0, 1) for k in range(1, 21)]
    pts.append(Point(580.0, 500.0, 2))
    run_points(pts, trace=lines.append)
    locks = [l for l in lines if "jitter: lock" in l]
    unlocks = [l for l in lines if "jitter: unlock" in l]
    replays = [l for l in lines if "jitter: replay" in l]
    expect("rest then move: locks once", len(locks) == 1, str(locks))
    expect("rest then move: unlocks once by the step test",
           len(unlocks) == 1 and "by step" in unlocks[0] and "oscillation" not in unlocks[0], str(unlocks))
    expect("rest then move: 12 replays", len(replays) == 12, str(len(replays)))
    # Lock on the 38th sample: 7 warm-up samples, then the still run must
    # exceed 30, and the first still test needs medians 7 samples back that
    # are all from the stroke, so the run starts with the 8th sample.
    seen = []
    count = [0]
    board = Board(trace=lambda t: seen.append((count[0], t)))
    for p in pts:
        count[0] += 1
        board.process(p)
    lock_at = [c for c, t in seen if "jitter: lock" in t]
    expect("rest then move: the lock comes on sample 38", lock_at == [38], str(lock_at))

    if failures:
        print("%d self-test failure(s)" % len(failures))
        return 1
    print("all self-tests passed")
    return 0


# ---------------------------------------------------------------------------


def main(argv):
    usage = ("usage: reference_filter.py [--trace] NAME.input | --check DIR | --selftest")
    if len(argv) == 2 and argv[1] == "--selftest":
        return selftest()
    if len(argv) == 3 and argv[1] == "--check":
        return check_dir(argv[2])
    trace = None
    args = argv[1:]
    if args and args[0] == "--trace":
        args = args[1:]
        trace = True
    if len(args) != 1:
        print(usage, file=sys.stderr)
        return 2
    points = read_input(args[0])
    if not trace:
        for ev in run_points(points):
            print(format_event(ev))
        return 0
    board = Board(trace=lambda t: print("#   " + t))
    for k, p in enumerate(points, 1):
        print("# point %d: %s %.2f %.2f%s" % (k, p.state, p.x, p.y,
                                             "" if p.state != 1 or board.stroke.jitter.phase != 3 else " (locked)"))
        before = len(board.events)
        board.process(p)
        for ev in board.events[before:]:
            print(format_event(ev))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
