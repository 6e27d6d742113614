// The steady clock the suite's programs stamp the pen's diagnostics with
// (the SDK's pen packet traces, the mouse driver's pointer events), in
// microseconds: one clock for every process on the machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace skrib {

inline std::int64_t steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace skrib
