// What a process uses, as the kernel tells in /proc: for the tests and
// benchmarks that measure the suite's programs (0 for a process of 0: this
// one).
#pragma once

#include <QtGlobal>

namespace skrib::test {

// A field of /proc/PID/status given in kB ("VmRSS", "VmHWM", ...); 0 when
// it cannot be read.
long statusKiB(qint64 pid, const char *field);
// User and system time so far, in clock ticks and in ms.
long cpuTicks(qint64 pid);
double cpuMs(qint64 pid);

} // namespace skrib::test
