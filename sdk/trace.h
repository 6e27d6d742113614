// The library's traces: a line for each packet, each sample, each wait of a
// recording. At the pen's 200 packets a second they would fill a log, so
// they go to standard error only when asked for: PENKIT_TRACE=1 in the
// environment, or SetTraceEnabled(true). Errors are always written.
#pragma once

#include <cstdio>

namespace vantor {

bool TraceEnabled();
void SetTraceEnabled(bool enabled);

} // namespace vantor

#define PENKIT_TRACE(...)                          \
    do {                                           \
        if (::vantor::TraceEnabled())              \
            std::fprintf(stderr, __VA_ARGS__);     \
    } while (0)
