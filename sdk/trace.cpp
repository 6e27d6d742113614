/*
 * Keeps the process-wide trace switch, read from PENKIT_TRACE on first use and then set only by
 * SetTraceEnabled.
 */
#include "trace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vantor {

namespace {
bool askedForByEnvironment()
{
    const char *setting = std::getenv("PENKIT_TRACE");
    // Only exactly "1" enables; unset or any other value leaves tracing off.
    return setting && std::strcmp(setting, "1") == 0;
}

std::atomic<bool> &enabled()
{
    static std::atomic<bool> tracing{askedForByEnvironment()};
    return tracing;
}
} // namespace

bool TraceEnabled()
{
    return enabled().load(std::memory_order_relaxed);
}

void SetTraceEnabled(bool on)
{
    enabled().store(on, std::memory_order_relaxed);
}

} // namespace vantor
